// order_search.cpp - the iterated local search of the flash order.
//
// The tour is an array of flashes after the job's start. The local search
// takes a flash off a queue (the flashes whose neighbours in the tour
// changed; the rest keep their don't-look bit) and makes the best of the
// improving moves around it, each found by a new edge from a candidate
// list whose price is below the tour edge it replaces:
//   - two adjacent runs swapped, both the same way round (the one move of
//     three edges that turns nothing round: Or-opt when a run is short);
//   - a run of two or three flashes put elsewhere the other way round;
//   - a run of up to 8 flashes turned round where it stands.
// Moves are priced by MoveModel::Price, floors (FloorTicks) ruling most of
// them out unpriced. The kicks then take three adjacent runs of the tour
// and put them back in the opposite order (a move of four edges that the
// local search cannot undo in one move); after the local search again the
// tour is kept when its chained ticks, worked out exactly from the first
// flash the changes reached until the overshoots agree again, are no
// worse, else every change is undone.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "fracture/order_internal.h"

namespace fracture::order_internal {

namespace {

constexpr std::uint32_t Start = UINT32_MAX - 1;  // the job's start, before the first position

constexpr int MaxReversal = 8;     // flashes turned round where they stand
constexpr int MaxTurnedRun = 3;    // flashes of a run put elsewhere turned round
constexpr int Outer = 10;          // candidates for a flash's new successor
constexpr int Inner = 5;           // candidates for the move's other new edges
constexpr int KickRun = 10;        // flashes in each run of a kick, at most
constexpr int KickStep = 20;       // positions from one kick to the next, at most
constexpr int KickSpan = 2000;     // positions a move after a kick may span, at most
constexpr int CacheBitsMax = 22;   // 4 M priced pairs, 48 MB

// Kicks per flash for each effort, at least and at most: Normal's most
// keeps 10^5 flashes well under a minute (a kick and its local search take
// some 100 us there), and its kicks per flash take a few hundred flashes
// to where many more gain little.
struct Budget {
  std::uint64_t perFlash, least, most;
};
constexpr Budget Budgets[] = {{2, 200, 20000}, {25, 3000, 200000}, {200, 50000, 5000000}};

// Random numbers of the search's own (xoshiro256**), the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& w : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      w = z ^ (z >> 31);
    }
  }
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9, t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((Next() >> 32) * static_cast<std::uint64_t>(bound)) >> 32);
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

class Search {
 public:
  Search(const MoveModel& model, const Candidates& candidates, const std::vector<std::uint32_t>& start,
         std::uint64_t seed)
      : m_(model), c_(candidates), n_(static_cast<int>(start.size())), tour_(start), random_(seed) {
    auto bitsFor = [&](std::size_t perFlash, int least, int most) {
      int bits = least;
      while (bits < most && (std::size_t{1} << bits) < static_cast<std::size_t>(n_) * perFlash) ++bits;
      return bits;
    };
    priceBits_ = bitsFor(256, 16, CacheBitsMax);
    tickBits_ = bitsFor(32, 12, 20);
    priceKeys_.assign(std::size_t{1} << priceBits_, UINT64_MAX);
    prices_.assign(std::size_t{1} << priceBits_, 0);
    tickKeys_.assign(std::size_t{1} << tickBits_, UINT64_MAX);
    ticks_.assign(std::size_t{1} << tickBits_, 0);
    at_.reserve(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) at_.push_back(PlainFlashOf(m_.flash(static_cast<std::uint32_t>(i))));
    pos_.assign(static_cast<std::size_t>(n_), 0);
    for (int k = 0; k < n_; ++k) pos_[tour_[k]] = k;
    edge_.assign(static_cast<std::size_t>(n_), 0);
    for (int k = 0; k < n_; ++k) edge_[tour_[k]] = Price(At(k - 1), tour_[k]);
    queued_.assign(static_cast<std::size_t>(n_), false);
    // The chain as committed.
    chainPred_.assign(static_cast<std::size_t>(n_), Start);
    chainOver_.assign(static_cast<std::size_t>(n_), 0);
    chainTicks_.assign(static_cast<std::size_t>(n_), 0);
    std::uint32_t prev = Start;
    int over = 0;
    for (int k = 0; k < n_; ++k) {
      const std::uint32_t x = tour_[k];
      int after = 0;
      chainTicks_[x] = TicksFrom(prev, over, x, after);
      chainPred_[x] = prev;
      chainOver_[x] = static_cast<std::int8_t>(after);
      chainTotal_ += chainTicks_[x];
      prev = x;
      over = after;
    }
    chainLast_ = tour_[n_ - 1];
    chainTotal_ += m_.EndTicks(chainLast_);
  }

  std::uint64_t ChainTicks() const { return chainTotal_; }
  std::vector<std::uint32_t> Order() const { return tour_; }
  std::uint64_t improvements() const { return improvements_; }

  // The local search from every flash, without a journal (its moves may
  // reach across the whole tour): kept only if the chain is no worse, else
  // the tour goes back to what it was.
  void Descend() {
    const std::vector<std::uint32_t> before = tour_;
    journaling_ = false;
    for (int k = 0; k < n_; ++k) Queue(tour_[k]);
    RunQueue();
    journaling_ = true;
    maxSpan_ = KickSpan;
    if (Commit()) return;
    tour_ = before;
    for (int k = 0; k < n_; ++k) pos_[tour_[k]] = k;
    for (int k = 0; k < n_; ++k) edge_[tour_[k]] = Price(At(k - 1), tour_[k]);
  }

  // One kick and the local search after it; true when kept.
  bool Kick() {
    if (n_ < 8) return false;
    int len[3];
    for (int& l : len) l = 1 + static_cast<int>(random_.Below(static_cast<std::uint32_t>(std::min(KickRun, n_ / 4))));
    const int span = len[0] + len[1] + len[2];
    // r0 from -1 (the start) to n - 1 - span: a short random step on from
    // the last kick, so that the kicks walk the tour and find the prices
    // of their neighbourhood still known.
    kickAt_ += 1 + static_cast<int>(random_.Below(static_cast<std::uint32_t>(KickStep)));
    if (kickAt_ > n_ - span) kickAt_ = 0;
    const int r0 = kickAt_ - 1;
    const int r1 = r0 + len[0], r2 = r1 + len[1], r3 = r2 + len[2];
    for (int r : {r0, r1, r2, r3}) {
      QueuePosition(r);
      QueuePosition(r + 1);
    }
    scratch_.clear();
    scratch_.insert(scratch_.end(), tour_.begin() + r2 + 1, tour_.begin() + r3 + 1);
    scratch_.insert(scratch_.end(), tour_.begin() + r1 + 1, tour_.begin() + r2 + 1);
    scratch_.insert(scratch_.end(), tour_.begin() + r0 + 1, tour_.begin() + r1 + 1);
    for (int k : {r0 + 1, r0 + 1 + len[2], r0 + 1 + len[2] + len[1], r3 + 1}) Linked(k);
    Rewrite(r0 + 1, scratch_);
    return Settle();
  }

 private:
  // ---- prices ------------------------------------------------------------

  std::uint32_t At(int k) const { return k < 0 ? Start : k >= n_ ? End : tour_[static_cast<std::size_t>(k)]; }
  std::uint32_t Node(std::uint32_t x) const { return x == Start ? m_.Start() : x; }
  std::uint32_t Into(int k) const { return k >= n_ ? 0 : edge_[tour_[static_cast<std::size_t>(k)]]; }

  static std::size_t Slot(std::uint64_t key, int bits) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }

  std::uint32_t Price(std::uint32_t from, std::uint32_t to) {
    if (to == End) return 0;
    const std::uint64_t key = (static_cast<std::uint64_t>(Node(from)) << 32) | to;
    const std::size_t slot = Slot(key, priceBits_);
    if (priceKeys_[slot] != key) {
      priceKeys_[slot] = key;
      prices_[slot] = m_.Price(Node(from), to);
    }
    return prices_[slot];
  }

  std::uint32_t TicksFrom(std::uint32_t from, int over, std::uint32_t to, int& overAfter) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(Node(from)) * static_cast<std::uint64_t>(n_ + 1) + to) * Overshoots +
        static_cast<std::uint64_t>(over);
    const std::size_t slot = Slot(key, tickBits_);
    if (tickKeys_[slot] != key) {
      int after = 0;
      const std::uint32_t t = m_.Ticks(Node(from), over, to, after);
      tickKeys_[slot] = key;
      ticks_[slot] = static_cast<std::uint64_t>(t) << 8 | static_cast<std::uint8_t>(after);
    }
    overAfter = static_cast<std::int8_t>(ticks_[slot] & 0xFF);
    return static_cast<std::uint32_t>(ticks_[slot] >> 8);
  }

  // ---- the tour and its journal -----------------------------------------

  // Writes `nodes` (a rearrangement of the flashes there) from position lo,
  // keeping what it replaces for Undo while journaling. The flashes at the
  // positions `linked_` have new predecessors: their edges are priced anew.
  void Rewrite(int lo, const std::vector<std::uint32_t>& nodes) {
    const int len = static_cast<int>(nodes.size());
    if (journaling_) {
      journal_.push_back({lo, len, saved_.size(), edgesSaved_.size()});
      saved_.insert(saved_.end(), tour_.begin() + lo, tour_.begin() + lo + len);
    }
    std::copy(nodes.begin(), nodes.end(), tour_.begin() + lo);
    for (int k = lo; k < lo + len; ++k) pos_[tour_[k]] = k;
    for (const int k : linked_) {
      if (k >= n_) continue;
      const std::uint32_t x = tour_[k];
      if (journaling_) edgesSaved_.push_back({x, edge_[x]});
      edge_[x] = Price(At(k - 1), x);
    }
    linked_.clear();
    changedLo_ = std::min(changedLo_, lo);
    changedHi_ = std::max(changedHi_, lo + len - 1);
  }

  // The next Rewrite gives the flash at position k a new predecessor.
  void Linked(int k) { linked_.push_back(k); }

  void Undo() {
    while (!journal_.empty()) {
      const Entry e = journal_.back();
      journal_.pop_back();
      std::copy(saved_.begin() + static_cast<std::ptrdiff_t>(e.saved),
                saved_.begin() + static_cast<std::ptrdiff_t>(e.saved) + e.len, tour_.begin() + e.lo);
      saved_.resize(e.saved);
      for (int k = e.lo; k < e.lo + e.len; ++k) pos_[tour_[k]] = k;
      for (std::size_t q = edgesSaved_.size(); q > e.edges; --q) edge_[edgesSaved_[q - 1].first] = edgesSaved_[q - 1].second;
      edgesSaved_.resize(e.edges);
    }
  }

  void Forget() {
    journal_.clear();
    saved_.clear();
    edgesSaved_.clear();
    changedLo_ = n_;
    changedHi_ = -1;
  }

  // The chained ticks of the changed tour against the committed chain:
  // walked from the first changed position until a flash past the last
  // one is reached from its old predecessor with its old overshoot. Kept
  // (true) when no worse, else undone.
  bool Commit() {
    if (changedHi_ < changedLo_) return true;
    walk_.clear();
    std::int64_t delta = 0;
    std::uint32_t prev = At(changedLo_ - 1);
    int over = prev == Start ? 0 : chainOver_[prev];
    for (int k = changedLo_; k < n_; ++k) {
      const std::uint32_t x = tour_[k];
      const bool same = chainPred_[x] == prev && (prev == Start || over == chainOver_[prev]);
      int after = chainOver_[x];
      const std::uint32_t t = same ? chainTicks_[x] : TicksFrom(prev, over, x, after);
      delta += static_cast<std::int64_t>(t) - chainTicks_[x];
      walk_.push_back({x, prev, after, t});
      if (same && k > changedHi_) break;
      prev = x;
      over = after;
    }
    // The job's end: the way back from the last flash's aperture.
    const std::uint32_t last = tour_[n_ - 1];
    delta += static_cast<std::int64_t>(m_.EndTicks(last)) - m_.EndTicks(chainLast_);
    if (delta > 0) {
      Undo();
      Forget();
      return false;
    }
    chainLast_ = last;
    for (const Step& s : walk_) {
      chainPred_[s.node] = s.pred;
      chainOver_[s.node] = static_cast<std::int8_t>(s.over);
      chainTicks_[s.node] = s.ticks;
    }
    chainTotal_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(chainTotal_) + delta);
    Forget();
    return true;
  }

  // ---- the local search --------------------------------------------------

  void Queue(std::uint32_t x) {
    if (x == Start || x == End || queued_[x]) return;
    queued_[x] = true;
    queue_.push_back(x);
  }
  void QueuePosition(int k) { Queue(At(k)); }

  bool Settle() {
    RunQueue();
    return Commit();
  }

  void RunQueue() {
    while (head_ < queue_.size()) {
      const std::uint32_t a = queue_[head_++];
      queued_[a] = false;
      if (head_ > 4096 && head_ * 2 > queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
      if (Improve(a)) ++improvements_;
    }
    queue_.clear();
    head_ = 0;
  }

  // A move found: its gain and what Apply needs.
  struct Move {
    enum Kind { None, Swap, TurnedRun, Reversal } kind = None;
    std::int64_t gain = 0;
    int a = 0, b = 0, c = 0;  // Swap: r, s, m; TurnedRun: i, j, c; Reversal: i, j
  };

  void Consider(Move& best, Move::Kind kind, std::int64_t gain, int a, int b, int c) {
    if (gain > best.gain) best = {kind, gain, a, b, c};
  }

  // A new edge of a move, with its price when the candidate list gave it.
  struct Edge {
    std::uint32_t from, to;
    std::int64_t price;  // < 0: not known yet
  };
  static constexpr std::int64_t Unknown = -1;

  // A floor under Price from the drive rates (MoveTicksFloor, on the
  // flashes as plain counts); exact for the start.
  std::uint32_t PriceFloor(std::uint32_t from, std::uint32_t to) {
    if (to == End) return 0;
    if (from == Start) return Price(from, to);
    return FloorTicks(at_[from], at_[to]);
  }

  // The gain of replacing edges that cost `removed` by `edges`; `beat` (a
  // move no better than the best found so far) as soon as the known prices,
  // then the floors of the others show it, without pricing the rest.
  std::int64_t Gain(std::int64_t removed, Edge* edges, int count, std::int64_t beat) {
    std::int64_t added = 0;
    for (int k = 0; k < count; ++k) {
      if (edges[k].price >= 0) added += edges[k].price;
    }
    if (removed - added <= beat) return beat;
    for (int k = 0; k < count; ++k) {
      if (edges[k].price >= 0) continue;
      const std::uint32_t floor = PriceFloor(edges[k].from, edges[k].to);
      edges[k].price = Unknown - floor;
      added += floor;
    }
    if (removed - added <= beat) return beat;
    for (int k = 0; k < count; ++k) {
      if (edges[k].price >= 0) continue;
      added += Price(edges[k].from, edges[k].to) - (Unknown - edges[k].price);
      if (removed - added <= beat) return beat;
    }
    return removed - added;
  }

  // Runs (r, s] and (s, m] swapped: E1 t[r] -> t[s+1], E2 t[m] -> t[r+1],
  // E3 t[s] -> t[m+1], each with its price if known.
  std::int64_t SwapGain(int r, int s, int m, std::int64_t e1, std::int64_t e2, std::int64_t e3, std::int64_t beat) {
    Edge edges[3] = {{At(r), At(s + 1), e1}, {At(m), At(r + 1), e2}, {At(s), At(m + 1), e3}};
    return Gain(static_cast<std::int64_t>(Into(r + 1)) + Into(s + 1) + Into(m + 1), edges, 3, beat);
  }

  void ConsiderSwap(Move& best, int r, int s, int m, std::int64_t e1, std::int64_t e2, std::int64_t e3) {
    if (m - r > maxSpan_) return;
    Consider(best, Move::Swap, SwapGain(r, s, m, e1, e2, e3, best.gain), r, s, m);
  }

  bool Improve(std::uint32_t a) {
    Move best;
    const int p = pos_[a];
    const std::int64_t out = Into(p + 1);  // a's edge to its successor
    const std::uint32_t after = At(p + 1);
    const List outs = OutList(a, Outer);
    for (int k = 0; k < outs.size; ++k) {
      const std::uint32_t b = outs.node[k];
      const std::int64_t ab = outs.price[k];
      const int q = pos_[b];
      if (out - ab <= 0) break;  // the lists are cheapest first
      if (q >= p + 2) {
        // a = t[r], b = t[s+1]: the run (p, q-1] swapped with (q-1, m].
        const int r = p, s = q - 1;
        const List intoAfter = InList(after), outOfS = OutList(At(s), Inner);
        for (int i = 0; i < intoAfter.size; ++i) {  // t[m] -> t[r+1]
          const int m = pos_[intoAfter.node[i]];
          if (m >= q) ConsiderSwap(best, r, s, m, ab, intoAfter.price[i], Unknown);
        }
        for (int i = 0; i < outOfS.size; ++i) {  // t[s] -> t[m+1]
          const int m = pos_[outOfS.node[i]] - 1;
          if (m >= q) ConsiderSwap(best, r, s, m, ab, Unknown, outOfS.price[i]);
        }
        ConsiderSwap(best, r, s, n_ - 1, ab, Unknown, 0);
        // a = t[s], b = t[m+1]: the run (r, p] swapped with (p, q-1].
        const int s2 = p, m2 = q - 1;
        const List outOfM = OutList(At(m2), Inner);
        for (int i = 0; i < intoAfter.size; ++i) {  // t[r] -> t[s+1]
          const int r2 = pos_[intoAfter.node[i]];
          if (r2 < p) ConsiderSwap(best, r2, s2, m2, intoAfter.price[i], Unknown, ab);
        }
        ConsiderSwap(best, -1, s2, m2, Unknown, Unknown, ab);
        for (int i = 0; i < outOfM.size; ++i) {  // t[m] -> t[r+1]
          const int r2 = pos_[outOfM.node[i]] - 1;
          if (r2 < p) ConsiderSwap(best, r2, s2, m2, Unknown, outOfM.price[i], ab);
        }
        // The run (p, q] turned round where it stands: a -> b.
        if (q - p <= MaxReversal) Consider(best, Move::Reversal, ReversalGain(p + 1, q, best.gain), p + 1, q, 0);
      } else if (q < p) {
        // a = t[m], b = t[r+1]: the run (r, s] swapped with (s, p].
        const int r = q - 1, m = p;
        const List outOfR = OutList(At(r), Inner), intoAfter = InList(after);
        for (int i = 0; i < outOfR.size; ++i) {  // t[r] -> t[s+1]
          const int s = pos_[outOfR.node[i]] - 1;
          if (s >= q && s < p) ConsiderSwap(best, r, s, m, outOfR.price[i], ab, Unknown);
        }
        for (int i = 0; i < intoAfter.size; ++i) {  // t[s] -> t[m+1]
          const int s = pos_[intoAfter.node[i]];
          if (s >= q && s < p) ConsiderSwap(best, r, s, m, Unknown, ab, intoAfter.price[i]);
        }
      }
      if (best.gain > 0) break;  // the first new successor that gives a move
    }
    if (best.gain <= 0) TurnedRuns(a, best);
    if (best.kind == Move::None) return false;
    Apply(best);
    return true;
  }

  // The first `width` of a candidate list with their prices.
  struct List {
    const std::uint32_t* node = nullptr;
    const std::uint32_t* price = nullptr;
    int size = 0;
  };
  static List Trimmed(const std::uint32_t* node, const std::uint32_t* price, int width) {
    List l{node, price, 0};
    while (l.size < width && node[l.size] != End) ++l.size;
    return l;
  }
  List OutList(std::uint32_t x, int width) const {
    if (x == End) return {};
    return Trimmed(c_.Out(Node(x)), c_.OutPrice(Node(x)), width);
  }
  List InList(std::uint32_t x) const {
    if (x == End || x == Start) return {};
    return Trimmed(c_.In(x), c_.InPrice(x), Inner);
  }

  // Positions i..j turned round.
  std::int64_t ReversalGain(int i, int j, std::int64_t beat) {
    Edge edges[MaxReversal + 1];
    std::int64_t removed = static_cast<std::int64_t>(Into(i)) + Into(j + 1);
    int count = 0;
    edges[count++] = {At(i - 1), At(j), Unknown};
    edges[count++] = {At(i), At(j + 1), Unknown};
    for (int k = i + 1; k <= j; ++k) {
      removed += Into(k);
      edges[count++] = {At(k), At(k - 1), Unknown};
    }
    return Gain(removed, edges, count, beat);
  }

  // The run i..j put between c and c + 1 turned round; `into` the price of
  // t[c] -> t[j] and `outOf` of t[i] -> t[c+1] if known.
  std::int64_t TurnedRunGain(int i, int j, int c, std::int64_t into, std::int64_t outOf, std::int64_t beat) {
    Edge edges[MaxTurnedRun + 2];
    std::int64_t removed = static_cast<std::int64_t>(Into(i)) + Into(j + 1) + Into(c + 1);
    int count = 0;
    edges[count++] = {At(c), At(j), into};
    edges[count++] = {At(i), At(c + 1), outOf};
    edges[count++] = {At(i - 1), At(j + 1), Unknown};
    for (int k = i + 1; k <= j; ++k) {
      removed += Into(k);
      edges[count++] = {At(k), At(k - 1), Unknown};
    }
    return Gain(removed, edges, count, beat);
  }

  // Runs of two or three flashes ending at a, turned round and put where a
  // candidate edge leads into their new first or out of their new last.
  void TurnedRuns(std::uint32_t a, Move& best) {
    const int p = pos_[a];
    for (int len = 2; len <= MaxTurnedRun; ++len) {
      for (const int i : {p, p - len + 1}) {
        const int j = i + len - 1;
        if (i < 0 || j >= n_) continue;
        auto at = [&](int c, std::int64_t into, std::int64_t outOf) {
          if (c < -1 || c >= n_ || (c >= i - 1 && c <= j) || std::abs(c - i) > maxSpan_) return;
          Consider(best, Move::TurnedRun, TurnedRunGain(i, j, c, into, outOf, best.gain), i, j, c);
        };
        const List intoLast = InList(At(j)), outOfFirst = OutList(At(i), Inner);
        for (int k = 0; k < intoLast.size; ++k) at(pos_[intoLast.node[k]], intoLast.price[k], Unknown);
        for (int k = 0; k < outOfFirst.size; ++k) at(pos_[outOfFirst.node[k]] - 1, Unknown, outOfFirst.price[k]);
        Consider(best, Move::Reversal, ReversalGain(i, j, best.gain), i, j, 0);
      }
    }
  }

  void Apply(const Move& mv) {
    scratch_.clear();
    int lo = 0;
    auto turned = [&](int i, int j) {
      for (int k = j; k >= i; --k) scratch_.push_back(tour_[k]);
    };
    if (mv.kind == Move::Swap) {
      const int r = mv.a, s = mv.b, m = mv.c;
      lo = r + 1;
      scratch_.insert(scratch_.end(), tour_.begin() + s + 1, tour_.begin() + m + 1);
      scratch_.insert(scratch_.end(), tour_.begin() + r + 1, tour_.begin() + s + 1);
      for (int k : {r, r + 1, s, s + 1, m, m + 1}) QueuePosition(k);
      for (int k : {r + 1, r + 1 + m - s, m + 1}) Linked(k);
    } else if (mv.kind == Move::TurnedRun) {
      const int i = mv.a, j = mv.b, c = mv.c;
      for (int k : {i - 1, i, j, j + 1, c, c + 1}) QueuePosition(k);
      if (c > j) {
        lo = i;
        scratch_.insert(scratch_.end(), tour_.begin() + j + 1, tour_.begin() + c + 1);
        turned(i, j);
        for (int k = c - (j - i); k <= c + 1; ++k) Linked(k);
        Linked(i);
      } else {
        lo = c + 1;
        turned(i, j);
        scratch_.insert(scratch_.end(), tour_.begin() + c + 1, tour_.begin() + i);
        for (int k = c + 1; k <= c + 2 + (j - i); ++k) Linked(k);
        Linked(j + 1);
      }
    } else {
      const int i = mv.a, j = mv.b;
      lo = i;
      turned(i, j);
      for (int k = i - 1; k <= j + 1; ++k) QueuePosition(k);
      for (int k = i; k <= j + 1; ++k) Linked(k);
    }
    Rewrite(lo, scratch_);
  }

  struct Entry {
    int lo, len;
    std::size_t saved, edges;
  };
  struct Step {
    std::uint32_t node, pred;
    int over;
    std::uint32_t ticks;
  };

  const MoveModel& m_;
  const Candidates& c_;
  const int n_;
  std::vector<std::uint32_t> tour_;
  std::vector<PlainFlash> at_;  // each flash in plain counts, for the floors
  std::vector<int> pos_;
  std::vector<std::uint32_t> edge_;  // price of the move into each flash from its predecessor
  std::vector<bool> queued_;
  std::vector<std::uint32_t> queue_;
  std::size_t head_ = 0;
  std::vector<std::uint32_t> scratch_;
  std::vector<int> linked_;
  bool journaling_ = true;
  std::vector<Entry> journal_;
  std::vector<std::uint32_t> saved_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edgesSaved_;
  int changedLo_ = 1 << 30, changedHi_ = -1;
  int kickAt_ = 0;
  int maxSpan_ = 1 << 30;
  // The committed chain, by flash: predecessor, overshoot left, exact ticks in.
  std::vector<std::uint32_t> chainPred_;
  std::vector<std::int8_t> chainOver_;
  std::vector<std::uint32_t> chainTicks_;
  std::uint64_t chainTotal_ = 0;
  std::uint32_t chainLast_ = 0;  // the last flash as committed
  std::vector<Step> walk_;
  Random random_;
  int priceBits_ = 16, tickBits_ = 12;
  std::vector<std::uint64_t> priceKeys_, tickKeys_, ticks_;
  std::vector<std::uint32_t> prices_;
  std::uint64_t improvements_ = 0;
};

}  // namespace

std::vector<std::uint32_t> ImproveOrder(const MoveModel& model, const Candidates& candidates,
                                        std::vector<std::uint32_t> start, const OrderOptions& options,
                                        OrderStats& stats) {
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  Search search(model, candidates, start, options.seed);
  search.Descend();
  const std::uint64_t n = start.size();
  const Budget& budget = Budgets[static_cast<int>(options.effort)];
  const std::uint64_t kicks = std::clamp(budget.perFlash * n, budget.least, budget.most);
  std::uint64_t tried = 0, kept = 0;
  for (;; ++tried) {
    if (options.seconds > 0) {
      if (tried % 64 == 0) {
        const double spent = std::chrono::duration<double>(Clock::now() - began).count();
        if (spent >= options.seconds) break;
        Report(options.progress, "order", spent / options.seconds);
      }
    } else if (tried >= kicks) {
      break;
    } else if (tried % 64 == 0) {
      Report(options.progress, "order", static_cast<double>(tried) / static_cast<double>(kicks));
    }
    if (search.Kick()) ++kept;
  }
  stats.improvements = search.improvements();
  stats.kicks = tried;
  stats.kept = kept;
  return search.Order();
}

}  // namespace fracture::order_internal
