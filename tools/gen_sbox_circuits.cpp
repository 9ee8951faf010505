// Searches small circuits for the eight DES S-boxes and prints
// crypt/sbox_circuits.inc: one circuit of two-input gates (and, or, xor,
// and-not) for the SSE2 and AVX2 kernels, and one of three-input lookups
// for the AVX-512 kernel. Deterministic: the same file on every machine.
//
// Each output bit is built by recursive decomposition on one input bit
// (a multiplexer, or an XOR, OR or AND split), reusing every gate already
// built for the S-box, with the part of the table a split leaves free
// kept as "don't care", and finishes of one or two gates looked up among
// the gates built; a branch-and-bound search keeps the smallest. The
// lookups come from the same splits (one lookup is a whole multiplexer),
// or from covering the gate circuit, whichever is smaller. Every circuit
// is checked against the S-box on all 64 inputs.
//
// Usage: gen_sbox_circuits > crypt/sbox_circuits.inc
#include <algorithm>
#include <atomic>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>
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
// Splits this deep are searched every way; deeper ones take the best of
// the ways on their first input.
constexpr int kFullDepth = 1;
// The lookup search is cheap enough to search three splits deep.
constexpr int kLookupFullDepth = 3;

// A branch-and-bound search for a circuit of one table under a care mask,
// over the gates built so far (which it may add to).
class Search {
 public:
  std::vector<Gate> gates;

  Search() {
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
    // Deeper splits take the first input they can, every way: the search
    // stays bounded, and its result still depends on nothing but its input.
    const bool greedy = depth_ >= kFullDepth;
    ++depth_;

    const size_t base = gates.size();
    int best = kNone;
    int best_cost = limit + 1;
    std::vector<Gate> best_gates;
    auto consider = [&](int result) {
      const int cost = static_cast<int>(gates.size() - base);
      if (result != kNone && cost < best_cost) {
        best_cost = cost;
        best = result;
        best_gates.assign(gates.begin() + static_cast<long>(base), gates.end());
      }
      gates.resize(base);
    };
    for (int s = 0; s < 6 && !(greedy && best != kNone); ++s) {
      if (!(free_inputs >> s & 1)) continue;
      const Table sel = gates[s].t;
      const Table m0 = m & ~sel, m1 = m & sel;
      const unsigned rest = free_inputs & ~(1u << s);
      if (m0 == 0 || m1 == 0) continue;
      for (int form = 0; form < 7; ++form)
        consider(Split(form, s, t, m0, m1, rest, best_cost - 1));
    }
    --depth_;
    if (best == kNone) return kNone;
    gates.insert(gates.end(), best_gates.begin(), best_gates.end());
    return best;
  }

 private:
  int depth_ = 0;  // splits on the stack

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
    for (int i = n - 1; i >= 0; --i) {
      if ((t & m & ~gates[i].t) == 0) over_.push_back(i);
      if ((~t & m & gates[i].t) == 0) under_.push_back(i);
    }
    for (size_t x = 0; x < over_.size(); ++x)
      for (size_t y = x + 1; y < over_.size(); ++y)
        if ((((gates[over_[x]].t & gates[over_[y]].t) ^ t) & m) == 0) return {kAnd, over_[y], over_[x]};
    for (size_t x = 0; x < under_.size(); ++x)
      for (size_t y = x + 1; y < under_.size(); ++y)
        if ((((gates[under_[x]].t | gates[under_[y]].t) ^ t) & m) == 0) return {kOr, under_[y], under_[x]};
    for (int b : over_)  // ~a & b: a is 0 wherever t is 1
      for (int a = n - 1; a >= 0; --a)
        if (a != b && (gates[a].t & t & m) == 0 && (((~gates[a].t & gates[b].t) ^ t) & m) == 0)
          return {kAndNot, a, b};
    seen_.clear();
    for (int i = n - 1; i >= 0; --i) {
      const auto it = seen_.find((gates[i].t ^ t) & m);
      if (it != seen_.end()) return {kXor, i, it->second};
      seen_.emplace(gates[i].t & m, i);
    }
    return {kInput, 0, 0};
  }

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

  std::vector<int> over_, under_;
  std::unordered_map<Table, int> seen_;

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

// The smallest circuit the search finds with each output built first,
// then the others in turn (a gate built for one output serves the later
// ones).
Circuit SearchSbox(int box) {
  Circuit best;
  for (int first = 0; first < 4; ++first) {
    Search search;
    Circuit c;
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
      const int o = (first + k) % 4;
      const int bound = best.gates.empty() ? 1000 : best.Size() - (static_cast<int>(search.gates.size()) - 6);
      c.outs[o] = search.Build(OutputTable(box, o), ~Table{0}, 63, bound);
      ok = c.outs[o] != kNone;
    }
    c.gates = search.gates;
    if (ok && (best.gates.empty() || c.Size() < best.Size())) best = c;
  }
  return best;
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

  LookupSearch() {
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
    const bool greedy = depth_ >= kLookupFullDepth;
    ++depth_;
    const size_t base = nodes.size();
    int best = kNone, best_cost = limit + 1;
    std::vector<Node> best_nodes;
    for (int s = 0; s < 6 && !(greedy && best != kNone); ++s) {
      if (!(free_inputs >> s & 1)) continue;
      const Table m0 = m & ~nodes[s].t, m1 = m & nodes[s].t;
      if (m0 == 0 || m1 == 0) continue;
      for (int form = 0; form < 4; ++form) {
        const int r = Split(form, s, t, m0, m1, free_inputs & ~(1u << s), best_cost - 1);
        const int cost = static_cast<int>(nodes.size() - base);
        if (r != kNone && cost < best_cost) {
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

  // One lookup of built values that gives t where m is set.
  int OneLookup(Table t, Table m) {
    const int n = static_cast<int>(nodes.size());
    for (int a = n - 1; a >= 0; --a)
      for (int b = a; b >= 0; --b)
        for (int c = b; c >= 0; --c) {
          const Table x = nodes[a].t, y = nodes[b].t, z = nodes[c].t;
          int imm = 0;
          bool fits = true;
          for (int abc = 0; abc < 8 && fits; ++abc) {
            const Table at = (abc & 4 ? x : ~x) & (abc & 2 ? y : ~y) & (abc & 1 ? z : ~z) & m;
            if ((at & t) && (at & ~t)) fits = false;
            if (at & t) imm |= 1 << abc;
          }
          if (fits) return Add(a, b, c, imm);
        }
    return kNone;
  }

  // Splits t on input s: one lookup of s and one or two built halves.
  int Split(int form, int s, Table t, Table m0, Table m1, unsigned rest, int limit) {
    const size_t base = nodes.size();
    auto left = [&] { return limit - 1 - static_cast<int>(nodes.size() - base); };
    switch (form) {
      case 0:    // s ? f1 : f0, f0 first
      case 1: {  // the same, f1 first
        const bool first0 = form == 0;
        const int p = Build(t, first0 ? m0 : m1, rest, left());
        if (p == kNone) return kNone;
        const int q = Build(t, first0 ? m1 : m0, rest, left());
        if (q == kNone || left() < 0) return kNone;
        const int f0 = first0 ? p : q, f1 = first0 ? q : p;
        return Add(s, f0, f1, ImmOf([](int x, int a, int b) { return x ? b : a; }));
      }
      case 2:    // s ? a ^ b : a, a right where s is 0
      case 3: {  // s ? a : a ^ b, a right where s is 1
        const bool on0 = form == 2;
        const int a = Build(t, on0 ? m0 : m1, rest, left());
        if (a == kNone) return kNone;
        const Table mb = on0 ? m1 : m0;
        const int b = Build(t ^ nodes[a].t, mb, rest, left());
        if (b == kNone || left() < 0) return kNone;
        return Add(s, a, b, on0 ? ImmOf([](int x, int p, int q) { return x ? p ^ q : p; })
                                : ImmOf([](int x, int p, int q) { return x ? p : p ^ q; }));
      }
    }
    return kNone;
  }
};

// The smallest lookup circuit the search finds, over every order of the
// four outputs.
LookupCircuit SearchLookups(int box) {
  LookupCircuit best;
  std::array<int, 4> order = {0, 1, 2, 3};
  do {
    LookupSearch search;
    std::array<int, 4> outs{};
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
      const int o = order[k];
      const int used = static_cast<int>(search.nodes.size()) - 6;
      const int bound = best.lookups.empty() ? 1000 : static_cast<int>(best.lookups.size()) - used;
      outs[o] = search.Build(OutputTable(box, o), ~Table{0}, 63, bound);
      ok = outs[o] != kNone;
    }
    if (!ok) continue;
    LookupCircuit c;
    for (size_t i = 6; i < search.nodes.size(); ++i) c.lookups.push_back({search.nodes[i].in, search.nodes[i].imm});
    c.outs = outs;
    if (best.lookups.empty() || c.lookups.size() < best.lookups.size()) best = c;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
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

int main() {
  std::array<Circuit, 8> gates;
  std::array<LookupCircuit, 8> lookups;
  int gate_total = 0, lookup_total = 0;
  // The boxes are searched apart, on every core.
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      for (int box; (box = next++) < 8;) {
        gates[box] = SearchSbox(box);
        // The lookups searched for, or the gate circuit covered: the fewer.
        const LookupCircuit searched = SearchLookups(box), covered = CoverWithLookups(gates[box]);
        lookups[box] = searched.lookups.size() <= covered.lookups.size() ? searched : covered;
      }
    });
  for (std::thread& w : workers) w.join();
  for (int box = 0; box < 8; ++box) {
    if (!Proves(box, gates[box]) || !Proves(box, lookups[box])) {
      std::fprintf(stderr, "S%d: a circuit does not give the S-box's outputs\n", box + 1);
      return 1;
    }
    gate_total += gates[box].Size();
    lookup_total += static_cast<int>(lookups[box].lookups.size());
    std::fprintf(stderr, "S%d: %d gates, %zu lookups\n", box + 1, gates[box].Size(), lookups[box].lookups.size());
  }
  std::printf("// Generated by tools/gen_sbox_circuits.cpp; do not edit.\n");
  std::printf("// S-box n takes its six input bits a1..a6 (a1 first) and XORs its\n");
  std::printf("// four output bits (first bit first) into x1..x4. Sn is built of\n");
  std::printf("// two-input gates (and, or, xor, and-not, not): %d in all, %.2f an\n", gate_total, gate_total / 8.0);
  std::printf("// S-box. Ln is built of three-input lookups, Lookup3<imm>(a, b, c)\n");
  std::printf("// giving bit 4a + 2b + c of imm: %d in all, %.2f an S-box.\n", lookup_total, lookup_total / 8.0);
  for (int box = 0; box < 8; ++box) EmitGates(box, gates[box]);
  for (int box = 0; box < 8; ++box) EmitLookups(box, lookups[box]);
  std::fprintf(stderr, "%d gates (%.2f an S-box), %d lookups (%.2f an S-box)\n", gate_total, gate_total / 8.0,
               lookup_total, lookup_total / 8.0);
  return 0;
}
