// Searches small circuits for the eight DES S-boxes and prints
// crypt/sbox_circuits.inc: one circuit of two-input gates (and, or, xor,
// and-not) for the SSE2 and AVX2 kernels, and one of three-input lookups
// for the AVX-512 kernel. Deterministic: the same file on every machine,
// whatever the number of threads.
//
// Each output bit is built by recursive decomposition on one input bit
// (a multiplexer, or an XOR, OR or AND split), reusing every gate already
// built for the S-box, with the part of the table a split leaves free
// kept as "don't care", and finishes of one, two or three gates looked up
// among the gates built; a branch-and-bound search keeps the smallest.
// A seed chooses the order of the outputs, how many splits deep every
// input is tried, and the order the inputs are tried in below that. The
// lookups come from the same splits (one lookup is any function of the
// input split on and two halves), with finishes of one or two lookups,
// or from covering the gate circuit, whichever is smaller. Every circuit
// is checked against the S-box on all 64 inputs.
//
// The search over many seeds is slow (see kGateSeeds); without arguments
// the seeds it chose are rebuilt, in seconds:
//   gen_sbox_circuits > crypt/sbox_circuits.inc
#include <algorithm>
#include <atomic>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crypt/des_tables.h"

namespace {

using Table = uint64_t;  // bit x: the value for input x (a1 is bit 5 of x)

// The S-box's output for six input bits a1..a6 (a1 the high bit of x):
// a1 and a6 choose the row, a2..a5 the column.
int Lookup(int box, int x) {
  const int row = ((x >> 4) & 2) | (x & 1);
  const int col = (x >> 1) & 15;
  return tavrin::des::kSBoxes[box][row][col];
}

// Output bit o (0 = first, the high bit) of S-box `box` as a table.
Table OutputTable(int box, int o) {
  Table t = 0;
  for (int x = 0; x < 64; ++x)
    if (Lookup(box, x) >> (3 - o) & 1) t |= Table{1} << x;
  return t;
}

Table InputTable(int i) {  // a(i+1)
  Table t = 0;
  for (int x = 0; x < 64; ++x)
    if (x >> (5 - i) & 1) t |= Table{1} << x;
  return t;
}

enum Op : uint8_t { kInput, kAnd, kOr, kXor, kAndNot, kNot };  // kAndNot(a, b) = ~a & b

struct Gate {
  Op op;
  int a, b;
  Table t;
};

Table Apply(Op op, Table a, Table b) {
  switch (op) {
    case kAnd: return a & b;
    case kOr: return a | b;
    case kXor: return a ^ b;
    case kAndNot: return ~a & b;
    case kNot: return ~a;
    default: return 0;
  }
}

constexpr int kNone = -1;

// A small deterministic generator: a seed gives the same search everywhere.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
};

// The order a split tries the six inputs in: as they come, or shuffled
// by the seed's generator.
std::array<int, 6> SelectorOrder(Rng* rng) {
  std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
  if (rng)
    for (int i = 5; i > 0; --i) std::swap(order[i], order[rng->Next() % (i + 1)]);
  return order;
}

// Splits up to a seed's depth (1 to 3) are searched every way; deeper
// ones take the best of the ways on their first input. The deepest is not
// always the smallest: the best first output can leave little for the
// others.
int SeedDepth(int seed) { return 1 + seed / 24 % 3; }

// The order of the four outputs for a seed: seed % 24 in turn of the
// permutations.
std::array<int, 4> OutputOrder(int seed) {
  std::array<int, 4> order = {0, 1, 2, 3};
  for (int k = 0; k < seed % 24; ++k) std::next_permutation(order.begin(), order.end());
  return order;
}

// Seeds from here on also break ties between splits of the same cost by
// the seed's generator (which costs the search the pruning of ties).
constexpr int kTieSeeds = 1000;

// Finishes of three gates are looked for this few splits deep.
constexpr int kXorOfPairsDepth = 2;
// The lookup search is cheap enough to search three splits deep.
constexpr int kLookupFullDepth = 3;
// Finishes of two lookups are looked for this few splits deep.
constexpr int kTwoLookupsDepth = 2;

// A branch-and-bound search for a circuit of one table under a care mask,
// over the gates built so far (which it may add to).
class Search {
 public:
  std::vector<Gate> gates;

  // Seeds below 72 are the 24 orders of the outputs at each depth, with
  // the inputs in order.
  explicit Search(int seed)
      : full_depth_(SeedDepth(seed)), rng_{static_cast<uint64_t>(seed)}, shuffle_(seed >= 72), ties_(seed >= kTieSeeds) {
    for (int i = 0; i < 6; ++i) gates.push_back({kInput, i, 0, InputTable(i)});
  }

  int Add(Op op, int a, int b) {
    gates.push_back({op, a, b, Apply(op, gates[a].t, op == kNot ? 0 : gates[b].t)});
    return static_cast<int>(gates.size()) - 1;
  }

  // A gate for t where m is set, with at most `limit` new gates; kNone
  // when none was found within it. `free_inputs`: the inputs not yet split on.
  int Build(Table t, Table m, unsigned free_inputs, int limit) {
    const int n = static_cast<int>(gates.size());
    for (int i = n - 1; i >= 0; --i)
      if (((gates[i].t ^ t) & m) == 0) return i;
    if (limit <= 0) return kNone;
    for (int i = n - 1; i >= 0; --i)
      if (((~gates[i].t ^ t) & m) == 0) return Add(kNot, i, 0);
    if (const Pair p = PairFor(t, m); p.op != kInput) return Add(p.op, p.a, p.b);
    if (limit <= 1) return kNone;
    if (const int r = TwoGates(t, m); r != kNone) return r;
    if (limit >= 3 && depth_ < kXorOfPairsDepth)
      if (const int r = XorOfPairs(t, m); r != kNone) return r;
    // Deeper splits take the first input they can, every way: the search
    // stays bounded, and its result still depends on nothing but its input.
    const bool greedy = depth_ >= full_depth_;
    ++depth_;

    const size_t base = gates.size();
    int best = kNone;
    int best_cost = limit + 1;
    std::vector<Gate>& best_gates = pool_[depth_];
    auto consider = [&](int result) {
      const int cost = static_cast<int>(gates.size() - base);
      if (result != kNone && (cost < best_cost || (ties_ && cost == best_cost && rng_.Next() % 2))) {
        best_cost = cost;
        best = result;
        best_gates.assign(gates.begin() + static_cast<long>(base), gates.end());
      }
      gates.resize(base);
    };
    for (const int s : SelectorOrder(shuffle_ ? &rng_ : nullptr)) {
      if (greedy && best != kNone) break;
      if (!(free_inputs >> s & 1)) continue;
      const Table sel = gates[s].t;
      const Table m0 = m & ~sel, m1 = m & sel;
      const unsigned rest = free_inputs & ~(1u << s);
      if (m0 == 0 || m1 == 0) continue;
      for (int form = 0; form < 7; ++form)
        consider(Split(form, s, t, m0, m1, rest, ties_ && best != kNone ? best_cost : best_cost - 1));
    }
    --depth_;
    if (best == kNone) return kNone;
    gates.insert(gates.end(), best_gates.begin(), best_gates.end());
    return best;
  }

 private:
  int depth_ = 0;  // splits on the stack
  int full_depth_;
  std::array<std::vector<Gate>, 8> pool_;  // the best branch of each depth
  Rng rng_;
  bool shuffle_;
  bool ties_;  // a tie goes either way, by the seed's generator

  struct Pair {
    Op op;  // kInput: none
    int a, b;
  };

  // A gate of two built ones that gives t where m is set. An AND's
  // operands are 1 wherever t is, an OR's 0 wherever t is 0: only those
  // are paired; an XOR's second operand is looked up by its value.
  Pair PairFor(Table t, Table m) {
    const int n = static_cast<int>(gates.size());
    over_.clear();
    under_.clear();
    zero_.clear();
    for (int i = n - 1; i >= 0; --i) {
      const Table g = gates[i].t;
      if ((t & m & ~g) == 0) over_.push_back(i);
      if ((~t & m & g) == 0) under_.push_back(i);
      if ((t & m & g) == 0) zero_.push_back(i);
    }
    for (size_t x = 0; x < over_.size(); ++x)
      for (size_t y = x + 1; y < over_.size(); ++y)
        if ((((gates[over_[x]].t & gates[over_[y]].t) ^ t) & m) == 0) return {kAnd, over_[y], over_[x]};
    for (size_t x = 0; x < under_.size(); ++x)
      for (size_t y = x + 1; y < under_.size(); ++y)
        if ((((gates[under_[x]].t | gates[under_[y]].t) ^ t) & m) == 0) return {kOr, under_[y], under_[x]};
    for (int b : over_)  // ~a & b: a is 0 wherever t is 1
      for (int a : zero_)
        if (a != b && (((~gates[a].t & gates[b].t) ^ t) & m) == 0) return {kAndNot, a, b};
    // XOR: the second operand looked up by its value in a small hash table.
    ++stamp_;
    for (int i = n - 1; i >= 0; --i) {
      const Table want = (gates[i].t ^ t) & m;
      for (uint32_t h = Hash(want);; h = (h + 1) & (kSlots - 1)) {
        if (slot_stamp_[h] != stamp_) break;
        if (slot_key_[h] == want) return {kXor, i, slot_gate_[h]};
      }
      const Table key = gates[i].t & m;
      uint32_t h = Hash(key);
      while (slot_stamp_[h] == stamp_ && slot_key_[h] != key) h = (h + 1) & (kSlots - 1);
      if (slot_stamp_[h] != stamp_) {
        slot_stamp_[h] = stamp_;
        slot_key_[h] = key;
        slot_gate_[h] = i;
      }
    }
    return {kInput, 0, 0};
  }

  static constexpr uint32_t kSlots = 1024;
  static uint32_t Hash(Table x) { return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15u) >> 54); }
  std::array<uint32_t, kSlots> slot_stamp_{};
  std::array<Table, kSlots> slot_key_{};
  std::array<int, kSlots> slot_gate_{};
  uint32_t stamp_ = 0;

  // Three gates: op(a, b) ^ op(c, d) over gates built so far. Every gate
  // of two built ones goes into a hash table by its value where m is set;
  // the partner of each is looked up by the value it must have.
  int XorOfPairs(Table t, Table m) {
    const int n = static_cast<int>(gates.size());
    static const Op kOps[] = {kAnd, kOr, kXor, kAndNot};
    pairs_.clear();
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        for (Op op : kOps) {
          if (op != kAndNot && b < a) continue;
          pairs_.push_back({op, a, b, Apply(op, gates[a].t, gates[b].t) & m});
        }
      }
    ++pair_stamp_;
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const Table want = (pairs_[i].t ^ t) & m;
      for (uint32_t h = PairHash(want);; h = (h + 1) & (kPairSlots - 1)) {
        if (pair_slot_stamp_[h] != pair_stamp_) break;
        const Gate& q = pairs_[pair_slot_[h]];
        if (q.t == want) {
          const int x = Add(q.op, q.a, q.b);
          return Add(kXor, Add(pairs_[i].op, pairs_[i].a, pairs_[i].b), x);
        }
      }
      uint32_t h = PairHash(pairs_[i].t);
      while (pair_slot_stamp_[h] == pair_stamp_ && pairs_[pair_slot_[h]].t != pairs_[i].t)
        h = (h + 1) & (kPairSlots - 1);
      if (pair_slot_stamp_[h] != pair_stamp_) {
        pair_slot_stamp_[h] = pair_stamp_;
        pair_slot_[h] = static_cast<int>(i);
      }
    }
    return kNone;
  }

  static constexpr uint32_t kPairSlots = 1 << 16;
  static uint32_t PairHash(Table x) { return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15u) >> 48); }
  std::vector<Gate> pairs_;
  std::vector<uint32_t> pair_slot_stamp_ = std::vector<uint32_t>(kPairSlots);
  std::vector<int> pair_slot_ = std::vector<int>(kPairSlots);
  uint32_t pair_stamp_ = 0;

  // Two gates: op1(g, op2(h, k)) over gates built so far.
  int TwoGates(Table t, Table m) {
    const int n = static_cast<int>(gates.size());
    static const Op kOps[] = {kAnd, kOr, kXor, kAndNot};
    for (int g = n - 1; g >= 0; --g) {
      const Table a = gates[g].t;
      for (Op op1 : kOps) {
        // The value op2(h, k) must have where it matters, given a.
        Table need = t, care = m;
        if (op1 == kAnd || op1 == kAndNot) {  // t is 0 where a is; the rest is x or ~x
          if (t & m & ~a) continue;
          care = m & a;
          if (op1 == kAndNot) need = ~t;
        } else if (op1 == kOr) {
          if (~t & m & a) continue;
          care = m & ~a;
        } else {
          need = t ^ a;
        }
        if (care == 0) continue;
        const Pair p = PairFor(need, care);
        if (p.op == kInput) continue;
        const int inner = Add(p.op, p.a, p.b);
        return op1 == kAndNot ? Add(kAndNot, inner, g) : Add(op1, g, inner);
      }
    }
    return kNone;
  }

  std::vector<int> over_, under_, zero_;

  // Cost of gates added since `base`.
  int Since(size_t base) const { return static_cast<int>(gates.size() - base); }

  // One way to split t on input s; kNone when it does not fit in `limit`.
  int Split(int form, int s, Table t, Table m0, Table m1, unsigned rest, int limit) {
    const size_t base = gates.size();
    auto left = [&](int extra) { return limit - Since(base) - extra; };
    switch (form) {
      case 0: {  // multiplexer: (~s & f0) | (s & f1), with the constant halves cheaper
        const bool zero0 = (t & m0) == 0, one0 = (~t & m0) == 0;
        const bool zero1 = (t & m1) == 0, one1 = (~t & m1) == 0;
        if (zero0) {
          const int f1 = Build(t, m1, rest, left(1));
          return f1 == kNone || left(1) < 0 ? kNone : Add(kAnd, s, f1);
        }
        if (zero1) {
          const int f0 = Build(t, m0, rest, left(1));
          return f0 == kNone || left(1) < 0 ? kNone : Add(kAndNot, s, f0);
        }
        if (one1) {
          const int f0 = Build(t, m0, rest, left(1));
          return f0 == kNone || left(1) < 0 ? kNone : Add(kOr, s, f0);
        }
        if (one0) {
          const int f1 = Build(t, m1, rest, left(2));
          if (f1 == kNone || left(2) < 0) return kNone;
          return Add(kNot, Add(kAndNot, f1, s), 0);
        }
        const int f0 = Build(t, m0, rest, left(3));
        if (f0 == kNone) return kNone;
        const int f1 = Build(t, m1, rest, left(3));
        if (f1 == kNone || left(3) < 0) return kNone;
        const int lo = Add(kAndNot, s, f0);
        return Add(kOr, lo, Add(kAnd, s, f1));
      }
      case 1:    // a ^ (s & b): a right where s is 0
      case 2: {  // a ^ (~s & b): a right where s is 1
        const Table ma = form == 1 ? m0 : m1, mb = form == 1 ? m1 : m0;
        const int a = Build(t, ma, rest, left(2));
        if (a == kNone) return kNone;
        const Table need = (t ^ gates[a].t) & mb;
        if (need == 0) return a;
        if (need == mb && form == 1) return left(1) < 0 ? kNone : Add(kXor, a, s);
        const int b = Build(t ^ gates[a].t, mb, rest, left(2));
        if (b == kNone || left(2) < 0) return kNone;
        return Add(kXor, a, Add(form == 1 ? kAnd : kAndNot, s, b));
      }
      case 3:    // a | (s & b): a right where s is 0, and 0 where s is 1 and t is 0
      case 4: {  // a | (~s & b)
        const Table ma = form == 3 ? m0 : m1, mb = form == 3 ? m1 : m0;
        const int a = Build(t, ma | (mb & ~t), rest, left(2));
        if (a == kNone) return kNone;
        const Table mb2 = mb & ~gates[a].t;
        if ((t & mb2) == 0) return a;
        const int b = Build(t, mb2, rest, left(2));
        if (b == kNone || left(2) < 0) return kNone;
        return Add(kOr, a, Add(form == 3 ? kAnd : kAndNot, s, b));
      }
      case 5:    // a & ~(s & b): a right where s is 0, and 1 where s is 1 and t is 1
      case 6: {  // a & ~(~s & b)
        const Table ma = form == 5 ? m0 : m1, mb = form == 5 ? m1 : m0;
        const int a = Build(t, ma | (mb & t), rest, left(2));
        if (a == kNone) return kNone;
        const Table mb2 = mb & gates[a].t;
        if ((~t & mb2) == 0) return a;
        const int b = Build(~t, mb2, rest, left(2));
        if (b == kNone || left(2) < 0) return kNone;
        return Add(kAndNot, Add(form == 5 ? kAnd : kAndNot, s, b), a);
      }
    }
    return kNone;
  }
};

// One S-box's circuit: its gates (the six inputs first) and the gate of
// each output bit.
struct Circuit {
  std::vector<Gate> gates;
  std::array<int, 4> outs;
  int Size() const { return static_cast<int>(gates.size()) - 6; }
};

// Folds a NOT into the gates that use it where each is an AND of it
// (~x & y) or an and-not of it (~~x & y = x & y), and drops the gates
// nothing uses.
void FoldNots(Circuit* c) {
  std::vector<Gate>& g = c->gates;
  const int n = static_cast<int>(g.size());
  std::vector<bool> dead(n, false);
  for (int x = 6; x < n; ++x) {
    if (g[x].op != kNot) continue;
    bool foldable = std::find(c->outs.begin(), c->outs.end(), x) == c->outs.end();
    for (int u = x + 1; u < n && foldable; ++u) {
      if (dead[u] || (g[u].a != x && (g[u].op == kNot || g[u].b != x))) continue;
      foldable = (g[u].op == kAnd && g[u].a != g[u].b) || (g[u].op == kAndNot && g[u].a == x && g[u].b != x);
    }
    if (!foldable) continue;
    const int src = g[x].a;
    for (int u = x + 1; u < n; ++u) {
      if (dead[u] || (g[u].a != x && (g[u].op == kNot || g[u].b != x))) continue;
      if (g[u].op == kAnd) g[u] = {kAndNot, src, g[u].a == x ? g[u].b : g[u].a, g[u].t};
      else g[u] = {kAnd, src, g[u].b, g[u].t};
    }
    dead[x] = true;
  }
  // Keep what the outputs need, in order.
  std::vector<bool> needed(n, false);
  for (int o : c->outs) needed[o] = true;
  for (int x = n - 1; x >= 6; --x)
    if (needed[x] && !dead[x]) {
      needed[g[x].a] = true;
      if (g[x].op != kNot) needed[g[x].b] = true;
    }
  std::vector<int> index(n, -1);
  std::vector<Gate> kept;
  for (int x = 0; x < n; ++x)
    if (x < 6 || (needed[x] && !dead[x])) {
      Gate k = g[x];
      if (x >= 6) {
        k.a = index[k.a];
        if (k.op != kNot) k.b = index[k.b];
      }
      index[x] = static_cast<int>(kept.size());
      kept.push_back(k);
    }
  for (int& o : c->outs) o = index[o];
  g = kept;
}

// The circuit a seed gives: the outputs in its order, each reusing the
// gates built for the ones before; none when it exceeds `bound` gates.
bool SearchSbox(int box, int seed, int bound, Circuit* c) {
  Search search(seed);
  for (const int o : OutputOrder(seed)) {
    c->outs[o] = search.Build(OutputTable(box, o), ~Table{0}, 63, bound - (static_cast<int>(search.gates.size()) - 6));
    if (c->outs[o] == kNone) return false;
  }
  c->gates = search.gates;
  FoldNots(c);
  return true;
}

// A lookup of three values: bit (4a + 2b + c) of its immediate.
struct Lookup3 {
  std::array<int, 3> in;  // the six inputs, then lookups from 6 on
  int imm;
};

struct LookupCircuit {
  std::vector<Lookup3> lookups;
  std::array<int, 4> outs;
};

// Covers a gate circuit with three-input lookups. Each gate takes into
// its lookup the gates it uses while the lookup's inputs stay at most
// three (a gate used twice is then computed in two lookups, at no cost);
// a gate is a lookup of its own only where an output or a lookup needs it.
LookupCircuit CoverWithLookups(const Circuit& c) {
  const int n = static_cast<int>(c.gates.size());
  std::vector<std::vector<int>> leaves(n);
  for (int g = 0; g < 6; ++g) leaves[g] = {g};
  auto merged = [&](const std::vector<int>& cone, int x) {
    std::vector<int> m;
    for (int y : cone)
      if (y != x) m.push_back(y);
    for (int y : leaves[x])
      if (std::find(m.begin(), m.end(), y) == m.end()) m.push_back(y);
    return m;
  };
  for (int g = 6; g < n; ++g) {
    const Gate& gate = c.gates[g];
    std::vector<int> operands = {gate.a};
    if (gate.op != kNot && gate.b != gate.a) operands.push_back(gate.b);
    std::vector<int> cone = operands;
    // The operand whose cone is larger first: it saves the most.
    std::sort(operands.begin(), operands.end(), [&](int x, int y) {
      return leaves[x].size() != leaves[y].size() ? leaves[x].size() > leaves[y].size() : x < y;
    });
    for (int x : operands) {
      if (x < 6) continue;
      const std::vector<int> m = merged(cone, x);
      if (m.size() <= 3) cone = m;
    }
    std::sort(cone.begin(), cone.end());
    leaves[g] = cone;
  }
  std::vector<bool> needed(n, false);
  for (int o : c.outs) needed[o] = true;
  for (int g = n - 1; g >= 6; --g)
    if (needed[g])
      for (int x : leaves[g]) needed[x] = true;
  // The value of gate g for leaf values v (bit k for leaf k), through the
  // gates inside its lookup.
  std::function<bool(int, const std::vector<int>&, int)> value = [&](int g, const std::vector<int>& ls,
                                                                      int v) -> bool {
    const auto at = std::find(ls.begin(), ls.end(), g);
    if (at != ls.end()) return v >> (at - ls.begin()) & 1;
    const Gate& gate = c.gates[g];
    const bool a = value(gate.a, ls, v);
    const bool b = gate.op == kNot ? false : value(gate.b, ls, v);
    return Apply(gate.op, a ? ~Table{0} : 0, b ? ~Table{0} : 0) & 1;
  };
  LookupCircuit lc;
  std::vector<int> index(n, -1);
  for (int g = 0; g < 6; ++g) index[g] = g;
  for (int g = 6; g < n; ++g) {
    if (!needed[g]) continue;
    const std::vector<int>& ls = leaves[g];
    const int k = static_cast<int>(ls.size());
    Lookup3 l{};
    // Fewer than three inputs: the last one is given again.
    for (int i = 0; i < 3; ++i) l.in[i] = index[ls[std::min(i, k - 1)]];
    for (int abc = 0; abc < 8; ++abc) {
      int v = 0;
      for (int i = 0; i < 3; ++i) v |= (abc >> (2 - i) & 1) << std::min(i, k - 1);
      bool consistent = true;
      for (int i = k; i < 3; ++i)
        if ((abc >> (2 - i) & 1) != (abc >> (2 - (k - 1)) & 1)) consistent = false;
      if (consistent && value(g, ls, v)) l.imm |= 1 << abc;
    }
    index[g] = 6 + static_cast<int>(lc.lookups.size());
    lc.lookups.push_back(l);
  }
  for (int o = 0; o < 4; ++o) lc.outs[o] = index[c.outs[o]];
  return lc;
}

// The immediate of a lookup that gives f(a, b, c).
template <class F>
int ImmOf(F f) {
  int imm = 0;
  for (int abc = 0; abc < 8; ++abc)
    if (f(abc >> 2 & 1, abc >> 1 & 1, abc & 1)) imm |= 1 << abc;
  return imm;
}

Table Evaluate(int imm, Table a, Table b, Table c) {
  Table r = 0;
  for (int abc = 0; abc < 8; ++abc)
    if (imm >> abc & 1) r |= (abc & 4 ? a : ~a) & (abc & 2 ? b : ~b) & (abc & 1 ? c : ~c);
  return r;
}

// The same splits over three-input lookups, where one lookup is a whole
// multiplexer and any function of three built values costs one.
class LookupSearch {
 public:
  struct Node {
    std::array<int, 3> in;
    int imm;
    Table t;
  };
  std::vector<Node> nodes;  // the six inputs first

  // Seeds below 24 are the orders of the outputs, with the inputs in order.
  explicit LookupSearch(int seed)
      : rng_{static_cast<uint64_t>(seed)}, shuffle_(seed >= 24), ties_(seed >= kTieSeeds) {
    for (int i = 0; i < 6; ++i) nodes.push_back({{i, i, i}, -1, InputTable(i)});
  }

  int Add(int a, int b, int c, int imm) {
    nodes.push_back({{a, b, c}, imm, Evaluate(imm, nodes[a].t, nodes[b].t, nodes[c].t)});
    return static_cast<int>(nodes.size()) - 1;
  }

  int Build(Table t, Table m, unsigned free_inputs, int limit) {
    const int n = static_cast<int>(nodes.size());
    for (int i = n - 1; i >= 0; --i)
      if (((nodes[i].t ^ t) & m) == 0) return i;
    if (limit <= 0) return kNone;
    if (const int r = OneLookup(t, m); r != kNone) return r;
    if (limit <= 1) return kNone;
    if (depth_ < kTwoLookupsDepth)
      if (const int r = TwoLookups(t, m); r != kNone) return r;
    const bool greedy = depth_ >= kLookupFullDepth;
    ++depth_;
    const size_t base = nodes.size();
    int best = kNone, best_cost = limit + 1;
    std::vector<Node>& best_nodes = pool_[depth_];
    for (const int s : SelectorOrder(shuffle_ ? &rng_ : nullptr)) {
      if (greedy && best != kNone) break;
      if (!(free_inputs >> s & 1)) continue;
      const Table m0 = m & ~nodes[s].t, m1 = m & nodes[s].t;
      if (m0 == 0 || m1 == 0) continue;
      for (int form = 0; form < 6; ++form) {
        const int r = Split(form & 1, form >> 1, s, t, m0, m1, free_inputs & ~(1u << s),
                            ties_ && best != kNone ? best_cost : best_cost - 1);
        const int cost = static_cast<int>(nodes.size() - base);
        if (r != kNone && (cost < best_cost || (ties_ && cost == best_cost && rng_.Next() % 2))) {
          best_cost = cost;
          best = r;
          best_nodes.assign(nodes.begin() + static_cast<long>(base), nodes.end());
        }
        nodes.resize(base);
      }
    }
    --depth_;
    if (best == kNone) return kNone;
    nodes.insert(nodes.end(), best_nodes.begin(), best_nodes.end());
    return best;
  }

 private:
  int depth_ = 0;
  std::array<std::vector<Node>, 8> pool_, split_pool_;  // the best branch of each depth
  Rng rng_;
  bool shuffle_;
  bool ties_;  // a tie goes either way, by the seed's generator

  // The immediate of a lookup of x, y, z that gives t where m is set; -1
  // when none does.
  int Fit(int x, int y, int z, Table t, Table m) const {
    const Table a = nodes[x].t, b = nodes[y].t, c = nodes[z].t;
    int imm = 0;
    for (int abc = 0; abc < 8; ++abc) {
      const Table at = (abc & 4 ? a : ~a) & (abc & 2 ? b : ~b) & (abc & 1 ? c : ~c) & m;
      if ((at & t) && (at & ~t)) return -1;
      if (at & t) imm |= 1 << abc;
    }
    return imm;
  }

  // A lookup of x, y and a new lookup h of built values. Where x and y
  // leave t neither 0 nor 1, h must be t or its complement.
  int TwoLookups(Table t, Table m) {
    const int n = static_cast<int>(nodes.size());
    for (int x = n - 1; x >= 0; --x)
      for (int y = x - 1; y >= 0; --y) {
        const Table a = nodes[x].t, b = nodes[y].t;
        Table mixed[4];
        int k = 0;
        for (const Table cell : {~a & ~b & m, ~a & b & m, a & ~b & m, a & b & m})
          if ((cell & t) && (cell & ~t)) mixed[k++] = cell;
        if (k == 0) continue;
        Table care = 0;
        for (int i = 0; i < k; ++i) care |= mixed[i];
        for (int flips = 0; flips < 1 << (k - 1); ++flips) {
          Table need = t;
          for (int i = 1; i < k; ++i)
            if (flips >> (i - 1) & 1) need ^= mixed[i];
          const int h = OneLookup(need, care);
          if (h != kNone) return Add(x, y, h, Fit(x, y, h, t, m));
        }
      }
    return kNone;
  }

  // One lookup of built values that gives t where m is set.
  int OneLookup(Table t, Table m) {
    const int n = static_cast<int>(nodes.size());
    const Table on = t & m, off = ~t & m;
    for (int a = n - 1; a >= 0; --a)
      for (int b = a; b >= 0; --b) {
        // The cells of a and b that hold both values of t: c must be 1 on
        // just the 1s of t in each, or on just its 0s.
        const Table x = nodes[a].t, y = nodes[b].t;
        Table cell_on[4], cell_off[4], cell[4];
        int k = 0;
        for (const Table part : {~x & ~y, ~x & y, x & ~y, x & y})
          if ((part & on) && (part & off)) {
            cell_on[k] = part & on;
            cell_off[k] = part & off;
            cell[k] = part & m;
            ++k;
          }
        for (int c = b; c >= 0; --c) {
          const Table z = nodes[c].t;
          bool fits = true;
          for (int i = 0; i < k; ++i) {
            const Table w = z & cell[i];
            if (w != cell_on[i] && w != cell_off[i]) {
              fits = false;
              break;
            }
          }
          if (fits) return Add(a, b, c, Fit(a, b, c, t, m));
        }
      }
    return kNone;
  }

  // Splits t on input s as one lookup of s, a and b. `a` is built first
  // for one side (`side`: where s is that), and with `mode` 1 also 0, with
  // 2 also 1, where the other side's t is; where a leaves the other side's
  // t neither 0 nor 1, b is built for it, as t or its complement.
  int Split(int side, int mode, int s, Table t, Table m0, Table m1, unsigned rest, int limit) {
    const size_t base = nodes.size();
    const Table ms = side ? m1 : m0, mo = side ? m0 : m1;
    const Table care = ms | (mode == 1 ? mo & ~t : mode == 2 ? mo & t : 0);
    if (mode != 0 && care == ms) return kNone;  // the same as mode 0
    const int a = Build(t, care, rest, limit - 1);
    if (a == kNone) return kNone;
    const Table at = nodes[a].t, m = m0 | m1;
    if (((at ^ t) & m) == 0) return a;
    auto constant = [&](Table c) { return (t & c) == 0 || (~t & c) == 0; };
    const Table c0 = mo & ~at, c1 = mo & at;
    const bool need0 = !constant(c0), need1 = !constant(c1);
    const int used = static_cast<int>(nodes.size() - base);
    if (!need0 && !need1) {
      if (used + 1 > limit) return kNone;
      return Add(s, a, a, Fit(s, a, a, t, m));
    }
    const size_t after_a = nodes.size();
    int best = kNone, best_cost = limit + 1;
    std::vector<Node>& best_nodes = split_pool_[depth_];
    for (int flip = 0; flip < (need0 && need1 ? 2 : 1); ++flip) {
      const Table need = t ^ (flip ? c1 : 0);
      const int b = Build(need, (need0 ? c0 : 0) | (need1 ? c1 : 0), rest, best_cost - 2 - used);
      const int cost = static_cast<int>(nodes.size() - base) + 1;
      if (b != kNone && cost < best_cost) {
        best_cost = cost;
        best = b;
        best_nodes.assign(nodes.begin() + static_cast<long>(after_a), nodes.end());
      }
      nodes.resize(after_a);
    }
    if (best == kNone) return kNone;
    nodes.insert(nodes.end(), best_nodes.begin(), best_nodes.end());
    return Add(s, a, best, Fit(s, a, best, t, m));
  }
};

// The lookup circuit a seed gives, as SearchSbox.
bool SearchLookups(int box, int seed, int bound, LookupCircuit* c) {
  LookupSearch search(seed);
  for (const int o : OutputOrder(seed)) {
    c->outs[o] = search.Build(OutputTable(box, o), ~Table{0}, 63, bound - (static_cast<int>(search.nodes.size()) - 6));
    if (c->outs[o] == kNone) return false;
  }
  c->lookups.clear();
  for (size_t i = 6; i < search.nodes.size(); ++i) c->lookups.push_back({search.nodes[i].in, search.nodes[i].imm});
  return true;
}

// The value of every S-box output for every input, computed one input at
// a time, apart from the tables the search worked with.
bool Proves(int box, const Circuit& c) {
  for (int x = 0; x < 64; ++x) {
    std::vector<bool> v(c.gates.size());
    for (size_t g = 0; g < c.gates.size(); ++g) {
      const Gate& gate = c.gates[g];
      const bool a = gate.op == kInput ? (x >> (5 - gate.a) & 1) : v[gate.a];
      const bool b = gate.op == kInput || gate.op == kNot ? false : v[gate.b];
      switch (gate.op) {
        case kInput: v[g] = a; break;
        case kAnd: v[g] = a && b; break;
        case kOr: v[g] = a || b; break;
        case kXor: v[g] = a != b; break;
        case kAndNot: v[g] = !a && b; break;
        case kNot: v[g] = !a; break;
      }
    }
    for (int o = 0; o < 4; ++o)
      if (v[c.outs[o]] != (Lookup(box, x) >> (3 - o) & 1)) return false;
  }
  return true;
}

bool Proves(int box, const LookupCircuit& c) {
  for (int x = 0; x < 64; ++x) {
    std::vector<bool> v(6 + c.lookups.size());
    for (int i = 0; i < 6; ++i) v[i] = x >> (5 - i) & 1;
    for (size_t k = 0; k < c.lookups.size(); ++k) {
      const Lookup3& l = c.lookups[k];
      v[6 + k] = l.imm >> (v[l.in[0]] * 4 + v[l.in[1]] * 2 + v[l.in[2]]) & 1;
    }
    for (int o = 0; o < 4; ++o)
      if (v[c.outs[o]] != (Lookup(box, x) >> (3 - o) & 1)) return false;
  }
  return true;
}

// The order of evaluation, as steps: a gate (its index), or the XOR of
// output o into its word (-1 - o). A list schedule: of the gates whose
// operands are ready, the one that leaves the fewest values live (the
// 32-bit build has eight vector registers), then the one whose operands
// were made last; an output is XORed in as soon as it is made.
std::vector<int> Schedule(int n, const std::array<int, 4>& outs,
                          const std::function<std::vector<int>(int)>& operands) {
  auto distinct = [&](int g) {
    std::vector<int> ops = operands(g);
    std::sort(ops.begin(), ops.end());
    ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
    return ops;
  };
  std::vector<bool> needed(n, false), done(n, false);
  std::function<void(int)> mark = [&](int g) {
    if (needed[g]) return;
    needed[g] = true;
    if (g >= 6)
      for (int x : distinct(g)) mark(x);
  };
  for (int o : outs) mark(o);
  std::vector<int> uses(n, 0), made(n, -1);
  for (int g = 6; g < n; ++g)
    if (needed[g])
      for (int x : distinct(g)) ++uses[x];
  for (int o : outs) ++uses[o];
  for (int g = 0; g < 6; ++g) done[g] = true;
  std::vector<int> steps;
  for (;;) {
    int best = -1, best_score = 0, best_recent = 0;
    for (int g = 6; g < n; ++g) {
      if (!needed[g] || done[g]) continue;
      const std::vector<int> ops = distinct(g);
      if (!std::all_of(ops.begin(), ops.end(), [&](int x) { return done[x]; })) continue;
      int score = -1, recent = -1;
      for (int x : ops) {
        if (uses[x] == 1) ++score;
        recent = std::max(recent, made[x]);
      }
      const int as_output = static_cast<int>(std::count(outs.begin(), outs.end(), g));
      if (as_output > 0 && uses[g] == as_output) ++score;
      if (best < 0 || score > best_score || (score == best_score && recent > best_recent)) {
        best = g;
        best_score = score;
        best_recent = recent;
      }
    }
    if (best < 0) break;
    done[best] = true;
    made[best] = static_cast<int>(steps.size());
    steps.push_back(best);
    for (int x : distinct(best)) --uses[x];
    for (int o = 0; o < 4; ++o)
      if (outs[o] == best) {
        steps.push_back(-1 - o);
        --uses[best];
      }
  }
  return steps;
}

std::string Name(int g) {
  char name[16];
  std::snprintf(name, sizeof name, g < 6 ? "a%d" : "t%d", g < 6 ? g + 1 : g - 6);
  return name;
}

void EmitGates(int box, const Circuit& c) {
  std::printf("\n// %d gates\ntemplate <class W>\n", c.Size());
  std::printf("inline void S%d(W a1, W a2, W a3, W a4, W a5, W a6, W& x1, W& x2, W& x3, W& x4) {\n", box + 1);
  const auto steps = Schedule(static_cast<int>(c.gates.size()), c.outs, [&](int g) {
    return c.gates[g].op == kNot ? std::vector<int>{c.gates[g].a} : std::vector<int>{c.gates[g].a, c.gates[g].b};
  });
  for (int g : steps) {
    if (g < 0) {
      std::printf("  x%d ^= %s;\n", -g, Name(c.outs[-1 - g]).c_str());
      continue;
    }
    const Gate& gate = c.gates[g];
    const std::string a = Name(gate.a), b = Name(gate.b);
    std::string expr;
    switch (gate.op) {
      case kAnd: expr = a + " & " + b; break;
      case kOr: expr = a + " | " + b; break;
      case kXor: expr = a + " ^ " + b; break;
      case kAndNot: expr = "~" + a + " & " + b; break;
      case kNot: expr = "~" + a; break;
      case kInput: break;
    }
    std::printf("  const W %s = %s;\n", Name(g).c_str(), expr.c_str());
  }
  std::printf("}\n");
}

void EmitLookups(int box, const LookupCircuit& c) {
  std::printf("\n// %d lookups\ntemplate <class W>\n", static_cast<int>(c.lookups.size()));
  std::printf("inline void L%d(W a1, W a2, W a3, W a4, W a5, W a6, W& x1, W& x2, W& x3, W& x4) {\n", box + 1);
  const auto steps = Schedule(6 + static_cast<int>(c.lookups.size()), c.outs, [&](int g) {
    const auto& in = c.lookups[g - 6].in;
    return std::vector<int>(in.begin(), in.end());
  });
  for (int g : steps) {
    if (g < 0) {
      std::printf("  x%d ^= %s;\n", -g, Name(c.outs[-1 - g]).c_str());
      continue;
    }
    const Lookup3& l = c.lookups[g - 6];
    std::printf("  const W %s = Lookup3<0x%02X>(%s, %s, %s);\n", Name(g).c_str(), l.imm, Name(l.in[0]).c_str(),
                Name(l.in[1]).c_str(), Name(l.in[2]).c_str());
  }
  std::printf("}\n");
}

}  // namespace

// The seeds whose circuits are committed, one an S-box: the best of gate
// seeds 0-287 and 1000-1095 and of lookup seeds 0-191 and 1000-1095,
// searched in runs of 48 to 96 (`--first F --gate-seeds N --lookup-seeds
// N`, about 7 minutes for 48 of each on 8 cores); and the bound every
// search ran under (a bound prunes, so it is part of the search).
constexpr std::array<int, 8> kGateSeeds = {137, 175, 124, 7, 215, 181, 274, 271};
constexpr std::array<int, 8> kLookupSeeds = {60, 57, 23, 1074, 20, 97, 18, 9};
constexpr int kGateBound = 1000, kLookupBound = 1000;

int main(int argc, char** argv) {
  // --gate-seeds N / --lookup-seeds N: search seeds F..F+N-1 (F from
  // --first, else 0) for every S-box and keep the smallest circuit (the
  // lowest seed of a tie); without them, the committed seeds are rebuilt.
  int gate_seeds = 0, lookup_seeds = 0, first = 0;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--gate-seeds") gate_seeds = value;
    else if (arg == "--lookup-seeds") lookup_seeds = value;
    else if (arg == "--first") first = value;
    else if (arg == "--threads") threads = static_cast<unsigned>(std::max(1, value));
    else {
      std::fprintf(stderr, "usage: gen_sbox_circuits [--gate-seeds N] [--lookup-seeds N] [--first F] [--threads N]\n");
      return 2;
    }
  }
  std::array<int, 8> gate_seed = kGateSeeds, lookup_seed = kLookupSeeds;
  // Every (kind, S-box, seed) is one job; the size each gives is kept,
  // so the choice does not depend on the order the jobs end in.
  struct Job {
    bool lookups;
    int box, seed, size;
  };
  std::vector<Job> jobs;
  for (int box = 0; box < 8; ++box) {
    for (int seed = first; seed < first + gate_seeds; ++seed) jobs.push_back({false, box, seed, 0});
    for (int seed = first; seed < first + lookup_seeds; ++seed) jobs.push_back({true, box, seed, 0});
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w)
    workers.emplace_back([&] {
      for (size_t j; (j = next++) < jobs.size();) {
        Job& job = jobs[j];
        job.size = 1 << 20;
        if (job.lookups) {
          LookupCircuit c;
          if (SearchLookups(job.box, job.seed, kLookupBound, &c)) job.size = static_cast<int>(c.lookups.size());
        } else {
          Circuit c;
          if (SearchSbox(job.box, job.seed, kGateBound, &c)) job.size = c.Size();
        }
      }
    });
  for (std::thread& w : workers) w.join();
  std::array<int, 8> gate_best, lookup_best;
  gate_best.fill(1 << 20);
  lookup_best.fill(1 << 20);
  for (const Job& job : jobs) {  // in seed order: the lowest seed of a tie
    int& best = job.lookups ? lookup_best[job.box] : gate_best[job.box];
    if (job.size < best) {
      best = job.size;
      (job.lookups ? lookup_seed : gate_seed)[job.box] = job.seed;
    }
  }

  std::array<Circuit, 8> gates;
  std::array<LookupCircuit, 8> lookups, searched;
  std::array<bool, 16> found{};  // the gates of S-box k / 2 for even k, its lookups for odd
  std::array<bool, 8> covered{};
  std::atomic<int> next_box{0};
  workers.clear();
  for (unsigned w = 0; w < threads; ++w)
    workers.emplace_back([&] {
      for (int k; (k = next_box++) < 16;) {
        const int box = k / 2;
        found[k] = k % 2 == 0 ? SearchSbox(box, gate_seed[box], kGateBound, &gates[box])
                              : SearchLookups(box, lookup_seed[box], kLookupBound, &searched[box]);
      }
    });
  for (std::thread& w : workers) w.join();
  int gate_total = 0, lookup_total = 0;
  for (int box = 0; box < 8; ++box) {
    if (!found[2 * box] || !found[2 * box + 1]) {
      std::fprintf(stderr, "S%d: no circuit within the bound\n", box + 1);
      return 1;
    }
    // The lookups searched for, or the gate circuit covered: the fewer.
    const LookupCircuit cover = CoverWithLookups(gates[box]);
    covered[box] = cover.lookups.size() < searched[box].lookups.size();
    lookups[box] = covered[box] ? cover : searched[box];
    if (!Proves(box, gates[box]) || !Proves(box, lookups[box])) {
      std::fprintf(stderr, "S%d: a circuit does not give the S-box's outputs\n", box + 1);
      return 1;
    }
    gate_total += gates[box].Size();
    lookup_total += static_cast<int>(lookups[box].lookups.size());
    std::fprintf(stderr, "S%d: %d gates (seed %d), %zu lookups (seed %d gives %zu%s)\n", box + 1, gates[box].Size(),
                 gate_seed[box], lookups[box].lookups.size(), lookup_seed[box], searched[box].lookups.size(),
                 covered[box] ? ", the gates covered fewer" : "");
  }
  auto seeds = [](const std::array<int, 8>& s) {
    std::string list;
    for (int x : s) list += (list.empty() ? "" : ", ") + std::to_string(x);
    return list;
  };
  std::printf("// Generated by tools/gen_sbox_circuits.cpp; do not edit.\n");
  std::printf("// S-box n takes its six input bits a1..a6 (a1 first) and XORs its\n");
  std::printf("// four output bits (first bit first) into x1..x4. Sn is built of\n");
  std::printf("// two-input gates (and, or, xor, and-not, not): %d in all, %.2f an\n", gate_total, gate_total / 8.0);
  std::printf("// S-box. Ln is built of three-input lookups, Lookup3<imm>(a, b, c)\n");
  std::printf("// giving bit 4a + 2b + c of imm: %d in all, %.2f an S-box.\n", lookup_total, lookup_total / 8.0);
  std::printf("// Seeds of S1..S8: gates %s; lookups %s.\n", seeds(gate_seed).c_str(), seeds(lookup_seed).c_str());
  for (int box = 0; box < 8; ++box) EmitGates(box, gates[box]);
  for (int box = 0; box < 8; ++box) EmitLookups(box, lookups[box]);
  std::fprintf(stderr, "%d gates (%.2f an S-box), %d lookups (%.2f an S-box)\n", gate_total, gate_total / 8.0,
               lookup_total, lookup_total / 8.0);
  return 0;
}
