// The match search: a suffix tree over the strings that start at the last
// `dictionary_size` (D) positions of the text buffer, and the parse that
// walks the input with a one-position look-ahead.
//
// Node numbers (16 bits):
//   0                 none, and the sentinel of the child look-up
//   1 .. D-1          branch nodes, from a free list
//   D .. 2D-1         leaves: leaf x is the string at x (below cur_pos) or at
//                     x - D (at or above cur_pos); positions count modulo D
//   D+v, v in 0..255  the root of the strings beginning with byte v; roots
//                     share numbers with leaves but use other fields
//
// The children of a branch node q sit in bucket chains: the child whose edge
// begins with byte v is in the chain of bucket (q + 32 v) mod 8192, whose
// head is node number 2D + bucket.  For one parent every byte has its own
// bucket, so a chain member whose parent is q is the child.  The children of
// the roots, looked up once for nearly every position, have a slot each
// instead: root_child[(v << 8) | w] is the child of root D + v for byte w (0
// for none), and such a child's prev holds kRootSlot | w in place of a chain
// link.  Either way a (parent, byte) pair names at most one child, so the
// look-up answers do not depend on where the children are kept.
//
// Text buffer: 2D + M bytes at the start of the engine's window.  Between
// slides cur_pos runs from D to 2D-1 and the M bytes from cur_pos on are the
// look-ahead; bytes_ahead counts the input bytes from cur_pos on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::codec {

class Engine;

inline constexpr unsigned kBucketCount = 8192;
inline constexpr uint16_t kPendingFlag = 0x8000;  // last_pos not yet carried up
// Marks the prev of a root's child: the low 8 bits are its byte, its slot is
// in root_child.  Chain links are below 2D + 8192 <= 24576 and never have it.
inline constexpr uint16_t kRootSlot = 0x8000;
inline constexpr unsigned kRootSlotCount = 256 * 256;

// The fields of one node number, kept together so that a step through the
// tree touches one place in memory.  Which fields a number uses depends on
// its kind (see above): roots use only last_pos and their shape, leaves only
// parent, next and prev, bucket heads (numbers 2D and up) only next, branch
// nodes all of them.
struct TreeNode {
  uint16_t parent;    // 0 when not in the tree
  uint16_t next;      // next in the bucket chain (0 at its end); next free
                      // branch node; for a replaced leaf, the newer leaf
  uint16_t prev;      // previous in the chain, or the bucket head's number;
                      // kRootSlot | byte for a child of a root
  uint16_t last_pos;  // leaf number of a recent string below; bit 15 pending
};
// Branch nodes and roots (numbers below D + 256) also have a shape.
struct NodeShape {
  uint8_t depth;   // length shared by the strings below; 1 for a root
  uint8_t fanout;  // children (8 bits: 256 children read as 0)
};

// Bytes of tree tables for a dictionary of `dictionary_size` positions: the
// node numbers 0 to 2D - 1, the 8192 bucket heads, the shapes, the slots of
// the roots' children.
constexpr size_t match_tree_bytes(size_t dictionary_size) {
  return (2 * dictionary_size + kBucketCount) * sizeof(TreeNode) + (dictionary_size + 256) * sizeof(NodeShape) +
         kRootSlotCount * sizeof(uint16_t);
}

struct MatchTree {
  MatchTree() = default;
  ~MatchTree();
  MatchTree(const MatchTree&) = delete;
  MatchTree& operator=(const MatchTree&) = delete;

  // --- Configuration, fixed by prepare_encoder ---------------------------
  uint8_t* block = nullptr;  // the one allocation: tree tables, then the symbol buffer
  size_t block_size = 0;
  uint16_t dictionary_bits = 0;  // 0 until prepared
  unsigned dictionary_size = 0;  // D
  unsigned max_match = 0;        // M

  TreeNode* nodes = nullptr;   // 2D + 8192 entries (bucket heads from 2D on)
  NodeShape* shape = nullptr;  // D + 256 entries
  uint16_t* root_child = nullptr;  // kRootSlotCount entries
  uint16_t free_head = 0;

  // --- Parse state of the running job -------------------------------------
  uint8_t* text = nullptr;  // 2D + M bytes, and 7 more that may be read
  unsigned cur_pos = 0;
  int32_t bytes_ahead = 0;
  unsigned match_len = 0;
  unsigned match_pos = 0;  // an unwrapped position (0 .. 2D-1)

  // --- What the job since the last reset may have touched -------------------
  // A job that never slid the buffer used only the leaves of the positions
  // between its first insert and cur_pos and the branch nodes taken from
  // the front of the free list, so the next reset need clear no more than
  // those (and the buckets and root slots they sit in).  Anything that can
  // touch more (a slide, a step through the wrapper) asks for a full reset.
  bool needs_full_reset = true;
  unsigned used_low = 0;    // lowest cur_pos seen by insert()
  unsigned used_high = 0;   // highest cur_pos seen by insert()
  unsigned insert_calls = 0;
  size_t laid_out_size = 0;  // block_size when the tables were laid out

  // Places the tables at `memory` (match_tree_bytes(D) bytes, 2-aligned).
  void lay_out(uint8_t* memory, unsigned dictionary_size);
  // Empties the tree: roots of depth 1, no leaves in it, empty buckets, all
  // branch nodes free.  The cost follows what the last job used.
  void reset();

  // Takes leaf x (the oldest string) out of the tree; a branch node left
  // with one child goes away, its last_pos carried to its ancestors.
  void remove(unsigned leaf);
  // Inserts the string at cur_pos.  On entry match_len is the (cut) length
  // found at cur_pos - 1 and match_pos its position; on return they are the
  // longest match for cur_pos available through the tree (at most M, not
  // yet cut to bytes_ahead).  A match_len below 3 carries no position.
  void insert();
  // Both at once for the advance of the parse: the leaf cur_pos (the string
  // D positions back) goes, the string at cur_pos comes in.
  void step();

  // Position <-> leaf number.
  unsigned unwrap(unsigned leaf) const { return leaf < cur_pos ? leaf : leaf - dictionary_size; }
  unsigned wrap(unsigned position) const { return (position & (dictionary_size - 1)) + dictionary_size; }
  unsigned bucket_head(unsigned parent, unsigned byte) const {
    return 2 * dictionary_size + ((parent + 32 * byte) & (kBucketCount - 1));
  }
  bool is_root(unsigned node) const { return node >= dictionary_size; }
  unsigned root_slot(unsigned root, unsigned byte) const { return ((root - dictionary_size) << 8) | byte; }

  // The child of `parent` (a branch node or a root) whose edge begins with
  // `byte`, or 0.
  unsigned child(unsigned parent, unsigned byte) {
    return is_root(parent) ? root_child[root_slot(parent, byte)] : chained_child(parent, byte);
  }

 private:
  unsigned chained_child(unsigned parent, unsigned byte);
};

// The parse loop of an encoding job: reads the whole input through
// read_input, hands every literal and match to the current encoder row and
// stops early when output_overflow is set.
void run_parse(Engine& engine);

}  // namespace qz::codec
