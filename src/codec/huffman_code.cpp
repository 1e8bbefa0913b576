// Building a canonical prefix code from frequencies.  Every tie is settled
// by fixed rules (heap order, leaf order, symbol order), so the code depends
// only on the frequencies: the encoder's output is reproducible bit for bit.
#include "codec/static_encoder.h"

namespace qz::codec {
namespace {

// Moves the element at index i down until neither child is smaller.  The
// left child wins a tie between the children, and the element stops above a
// child of equal frequency.
inline void sift_down(HuffmanBuilder& b, const uint16_t* freq, int i) {
  const uint16_t element = b.heap[i];
  const uint16_t f = freq[element];
  int child;
  while ((child = 2 * i) <= b.heap_size) {
    if (child < b.heap_size && freq[b.heap[child]] > freq[b.heap[child + 1]]) ++child;
    if (f <= freq[b.heap[child]]) break;
    b.heap[i] = b.heap[child];
    i = child;
  }
  b.heap[i] = element;
}

// Counts the leaves below `root` per depth, depths above 16 as 16.
void count_depths(HuffmanBuilder& b, int n, int root) {
  for (int l = 0; l <= kMaxCodeLength; ++l) b.length_count[l] = 0;
  // An explicit stack: a degenerate tree is as deep as the alphabet.
  uint16_t node_stack[kSymbolCount + 1];
  uint16_t depth_stack[kSymbolCount + 1];
  int top = 0;
  node_stack[0] = static_cast<uint16_t>(root);
  depth_stack[0] = 0;
  top = 1;
  while (top > 0) {
    --top;
    const int node = node_stack[top];
    const int depth = depth_stack[top];
    if (node < n) {
      ++b.length_count[depth < kMaxCodeLength ? depth : kMaxCodeLength];
    } else {
      node_stack[top] = b.second_child[node];
      depth_stack[top] = static_cast<uint16_t>(depth + 1);
      node_stack[top + 1] = b.first_child[node];
      depth_stack[top + 1] = static_cast<uint16_t>(depth + 1);
      top += 2;
    }
  }
}

// Brings lengths clamped at 16 back to a code that fills the 16-bit code
// space exactly.  In 16-bit arithmetic the Kraft sum of a full code is 0; a
// clamped tree over-fills it by e.  Dropping e leaves of length 16 and
// splitting e leaves of the longest length below 16 in two keeps the number
// of leaves and restores the sum.
void cap_lengths(HuffmanBuilder& b) {
  uint16_t sum = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    sum = static_cast<uint16_t>(sum + (b.length_count[l] << (kMaxCodeLength - l)));
  }
  if (sum == 0) return;
  b.length_count[kMaxCodeLength] = static_cast<uint16_t>(b.length_count[kMaxCodeLength] - sum);
  for (unsigned e = sum; e > 0; --e) {
    for (int l = kMaxCodeLength - 1; l >= 1; --l) {
      if (b.length_count[l] != 0) {
        --b.length_count[l];
        b.length_count[l + 1] = static_cast<uint16_t>(b.length_count[l + 1] + 2);
        break;
      }
    }
  }
}

}  // namespace

int build_huffman_code(HuffmanBuilder& b, int n, uint16_t* freq, uint8_t* lengths, uint16_t* codes) {
  b.heap_size = 0;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (freq[i] != 0) b.heap[++b.heap_size] = static_cast<uint16_t>(i);
  }
  if (b.heap_size < 2) {
    // One symbol (or none): it needs no bits.  With none there is nothing to
    // name, and 0 is the value written for it.
    const int only = b.heap_size == 1 ? b.heap[1] : 0;
    codes[only] = 0;
    return only;
  }
  for (int i = b.heap_size / 2; i >= 1; --i) sift_down(b, freq, i);

  b.leaf_count = 0;
  int next_node = n;
  do {
    const int first = b.heap[1];
    if (first < n) b.leaf_order[b.leaf_count++] = static_cast<uint16_t>(first);
    b.heap[1] = b.heap[b.heap_size--];
    sift_down(b, freq, 1);
    const int second = b.heap[1];
    if (second < n) b.leaf_order[b.leaf_count++] = static_cast<uint16_t>(second);
    const int k = next_node++;
    freq[k] = static_cast<uint16_t>(freq[first] + freq[second]);
    b.first_child[k] = static_cast<uint16_t>(first);
    b.second_child[k] = static_cast<uint16_t>(second);
    b.heap[1] = static_cast<uint16_t>(k);
    sift_down(b, freq, 1);
  } while (b.heap_size > 1);
  const int root = next_node - 1;

  count_depths(b, n, root);
  cap_lengths(b);

  // The least frequent leaves get the longest codes.
  int leaf = 0;
  for (int l = kMaxCodeLength; l >= 1; --l) {
    for (int c = b.length_count[l]; c > 0; --c) lengths[b.leaf_order[leaf++]] = static_cast<uint8_t>(l);
  }

  uint16_t start[kMaxCodeLength + 2];
  start[1] = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    start[l + 1] = static_cast<uint16_t>(start[l] + (b.length_count[l] << (kMaxCodeLength - l)));
  }
  for (int i = 0; i < n; ++i) {
    const int l = lengths[i];
    if (l == 0) {
      codes[i] = 0;
    } else {
      codes[i] = start[l];
      start[l] = static_cast<uint16_t>(start[l] + (1u << (kMaxCodeLength - l)));
    }
  }
  return root;
}

}  // namespace qz::codec
