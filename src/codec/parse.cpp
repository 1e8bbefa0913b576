// The parse: literal or match at each position, decided with a look-ahead
// of one position.  A match goes out only when it is at least 3 bytes long
// and the match found one position later is not longer; otherwise the byte
// goes out as a literal and the longer match is reconsidered next time.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "codec/block_stage.h"
#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/match_tree_steps.h"
#include "codec/split_search.h"
#include "codec/static_encode_inline.h"
#include "codec/static_encoder.h"

namespace qz::codec {

// The match search compares eight bytes at a time and may read up to seven
// bytes behind the look-ahead of the largest text buffer (2D + M).
static_assert(kWorkAreaSize >= 2 * 8192 + 256 + 7);

namespace {

// The answers of the tree stepped here, on this thread.  SplitSearch
// (split_search.h) gives the same answers from helper threads; the hooks
// that only it needs cost nothing here.
struct TreeSearch {
  void first(MatchTree& tree) { tree.insert(); }
  void step(MatchTree& tree) { step_tree(tree); }
  // Every position inside a match is inserted too, so that later strings
  // find it.
  bool skips_inside_matches() const { return false; }
  void skip(MatchTree&, unsigned) {}
  void refilled(unsigned) {}
  void decision(MatchTree&) {}
  void sending_match(const MatchTree&, unsigned, unsigned) {}
};

// Reads up to D bytes to `at`; returns the count, with a tick when it is not 0.
unsigned refill(Engine& engine, uint8_t* at, unsigned d) {
  const size_t got = engine.read_input(at, d);
  if (got != 0) engine.tick_progress();
  return static_cast<unsigned>(got);
}

// The slide at 2D: the look-ahead moves along; leaf numbers stay,
// positions count mod D.  Returns the bytes read.
template <class Search>
unsigned slide(Engine& engine, MatchTree& tree, Search& search) {
  const unsigned d = tree.dictionary_size;
  std::memmove(tree.text, tree.text + d, d + tree.max_match);
  tree.needs_full_reset = true;  // leaves of every number may be in use now
  const unsigned got = refill(engine, tree.text + d + tree.max_match, d);
  search.refilled(got);
  return got;
}

// Moves cur_pos on by one, sliding the buffer at 2D.
template <class Search>
inline void move_on(Engine& engine, MatchTree& tree, Search& search) {
  const unsigned d = tree.dictionary_size;
  --tree.bytes_ahead;
  if (++tree.cur_pos == 2 * d) {
    tree.cur_pos = d;
    tree.bytes_ahead += static_cast<int32_t>(slide(engine, tree, search));
  }
}

// Moves on by one, drops the oldest string and inserts the new one
// (setting match_len and match_pos).
template <class Search>
inline void advance(Engine& engine, MatchTree& tree, Search& search) {
  move_on(engine, tree, search);
  search.step(tree);
}

// Moves on `count` positions inside a match.  A search whose answers are
// ready needs only the last of them; the buffer moves on as ever.
template <class Search>
inline void advance_in_match(Engine& engine, MatchTree& tree, Search& search, unsigned count) {
  if (!search.skips_inside_matches()) {
    for (unsigned i = 0; i < count; ++i) advance(engine, tree, search);
    return;
  }
  for (unsigned i = 0; i < count; ++i) move_on(engine, tree, search);
  search.skip(tree, count);
}

inline void cut_to_input(MatchTree& tree) {
  if (static_cast<int32_t>(tree.match_len) > tree.bytes_ahead) {
    tree.match_len = static_cast<unsigned>(tree.bytes_ahead);
  }
}

// The decisions that read the helpers' chunks, while the search reads only
// the answers the parse uses: the loop below with its state in locals, the
// answers read straight from the chunk, a match's inside passed over at
// once up to the next slide.  The reads, the slides and the items come in
// the order of the loop below, and the tree is left as it would leave it.
//
// No answer here is cut to the input: before the last two longest matches
// the buffer always holds more than a longest match from the position on
// (a slide comes M bytes before the end of what was read), so the cut of
// the loop below changes nothing, and bytes_ahead is worked out at the end.
// Returns false when the output overflowed.
template <class Send>
bool parse_chunks(Engine& engine, Send send, MatchTree& tree, SplitSearch& search) {
  const unsigned d = tree.dictionary_size;
  const uint64_t until = search.chunks_until();
  const uint64_t first = search.position();
  if (first >= until) return true;
  const uint8_t* const text = tree.text;
  const uint8_t* const slide_point = text + 2 * d;
  const uint8_t* at = text + tree.cur_pos;  // the byte at the position
  int64_t refilled = 0;
  const auto slide_here = [&] {
    at -= d;
    refilled += slide(engine, tree, search);
  };
  // The chunk held, in locals (the items' stores may alias any member),
  // with positions counted from its start.  Below `limit` a position is
  // both inside it and before `until`.
  SplitSearch::Answers held = search.answers_for(first);
  uint64_t limit = 0;
  const auto set_limit = [&] {
    limit = std::min(held.end, std::max(until, held.begin)) - held.begin;
  };
  set_limit();
  // The index of the answer `k` positions from the chunk's start, which may
  // lie in a later chunk.
  const auto index = [&](uint64_t k) {
    if (k >= limit) [[unlikely]] {
      if (k >= held.end - held.begin) {
        const uint64_t position = held.begin + k;
        held = search.answers_for(position);
        set_limit();
        k = position - held.begin;
      }
    }
    return k;
  };
  uint64_t i = first - held.begin;
  unsigned len = tree.match_len;
  unsigned distance = held.distances[i];
  bool overflow = false;
  // At a decision before `until`: the answer at i is inside the chunk, so
  // i < limit says both.
  while (i < limit) {
    // One position on; a slide there reads before the item goes out.
    if (++at == slide_point) [[unlikely]] slide_here();
    uint64_t k = index(i + 1);
    const unsigned next_len = held.lengths[k] + 1u;
    if (next_len > len || len < 3) {
      send(at[-1], 0);
      len = next_len;
      distance = held.distances[k];
    } else {
      const unsigned code_position = (distance - 1) & (d - 1);
      search.check_match(at - 1, at - 1 - code_position - 1, len);
      send(static_cast<uint16_t>(len + 253), static_cast<uint16_t>(code_position));
      // The rest of the match at once, with the slide inside it if any
      // (a match is shorter than D).
      const unsigned rest = len - 1;
      at += rest;
      if (at >= slide_point) slide_here();
      k = index(k + rest);
      len = held.lengths[k] + 1u;
      distance = held.distances[k];
    }
    i = k;
    if (engine.output_overflow) {
      overflow = true;
      break;
    }
  }
  // The tree as the loop below leaves it at this decision.
  const uint64_t p = held.begin + i;
  const unsigned raw = held.lengths[i] + 1u;
  tree.cur_pos = static_cast<unsigned>(at - text);
  tree.bytes_ahead = static_cast<int32_t>(tree.bytes_ahead - static_cast<int64_t>(p - first) + refilled);
  tree.match_len = len;
  tree.match_pos = raw >= 3 ? tree.cur_pos - distance : tree.cur_pos - 1;
  search.set_position(p);
  return !overflow;
}

// The loop itself, over a way of sending one item: the current encoder
// row's encode_symbol, or the static encoder's buffering called directly.
template <class Send, class Search>
void parse_loop(Engine& engine, Send send, Search& search) {
  MatchTree& tree = *engine.matcher;
  const unsigned d = tree.dictionary_size;
  const unsigned m = tree.max_match;

  tree.text = engine.window;
  tree.cur_pos = d + m;
  // Spaces behind the first block; the search may look at them, every match
  // is cut to the input.
  std::memset(tree.text + tree.cur_pos, ' ', d);
  const unsigned got = refill(engine, tree.text + tree.cur_pos, d);
  search.refilled(got);
  tree.bytes_ahead = static_cast<int32_t>(got);

  tree.match_len = 0;
  search.first(tree);
  cut_to_input(tree);
  if constexpr (std::is_same_v<Search, SplitSearch>) {
    if (search.skips_inside_matches() && !parse_chunks(engine, send, tree, search)) return;
  }

  while (tree.bytes_ahead > 0) {
    search.decision(tree);
    const unsigned previous_len = tree.match_len;
    const unsigned previous_pos = tree.match_pos;
    advance(engine, tree, search);
    cut_to_input(tree);
    if (tree.match_len > previous_len || previous_len < 3) {
      send(tree.text[tree.cur_pos - 1], 0);
    } else {
      const unsigned code_position = (tree.cur_pos - previous_pos - 2) & (d - 1);
      search.sending_match(tree, previous_len, code_position);
      send(static_cast<uint16_t>(previous_len + 253), static_cast<uint16_t>(code_position));
      // The positions inside the match are inserted too, so that later
      // strings find them; the cut to the input follows the last of them.
      advance_in_match(engine, tree, search, previous_len - 1);
      cut_to_input(tree);
    }
    if (engine.output_overflow) break;
  }
}

}  // namespace

void run_parse(Engine& engine) {
  if (engine.encoder.encode_symbol == static_encode_symbol) {
    StaticEncoder& encoder = *engine.static_encoder;
    const auto send = [&](uint16_t code, uint16_t position) { buffer_item(engine, encoder, code, position); };
    if (split_search_applies(engine)) {
      SplitSearch search(engine);
      // The main thread only parses, reads and writes: the blocks are coded
      // on a thread of their own.
      start_block_stage(engine);
      parse_loop(engine, send, search);
    } else {
      TreeSearch search;
      parse_loop(engine, send, search);
    }
  } else {
    void (*const encode_symbol)(Engine&, uint16_t, uint16_t) = engine.encoder.encode_symbol;
    TreeSearch search;
    parse_loop(engine, [&](uint16_t code, uint16_t position) { encode_symbol(engine, code, position); }, search);
  }
}

}  // namespace qz::codec
