#include "arrayserver/key_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/runtime/error.h"

namespace qds {
namespace {

// Node capacities. A leaf of 64 entries keeps an insertion's shift short;
// nodes below a quarter full are refilled from a sibling or merged, which
// bounds the height by about log16(n). (The two end leaves are exempt; see
// Insert.)
constexpr uint32_t kLeafCap = 64;
constexpr uint32_t kLeafMin = kLeafCap / 4;
constexpr uint32_t kInnerCap = 64;
constexpr uint32_t kInnerMin = kInnerCap / 4;

int Three(uint32_t a, uint32_t b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

int Bytes(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A string's prefix: its first eight bytes as a big-endian number,
// zero-padded. Byte order of strings never contradicts the order of their
// prefixes (a < b implies Prefix(a) <= Prefix(b)), so differing prefixes
// decide a comparison without reading the strings.
uint64_t PrefixOf(std::string_view s) noexcept {
  if (s.size() >= 8) {
    uint64_t p;
    std::memcpy(&p, s.data(), 8);
    if constexpr (std::endian::native == std::endian::little) p = __builtin_bswap64(p);
    return p;
  }
  uint64_t p = 0;
  for (size_t i = 0; i < s.size(); ++i) p |= uint64_t{static_cast<unsigned char>(s[i])} << (56 - 8 * i);
  return p;
}

// A string's second word: its bytes 8 to 15 in the same form. Keys that
// share their first eight bytes (right-aligned numbers, codes with a common
// head) are mostly told apart by it, still without reading the strings. For
// strings with the same prefix, byte order never contradicts the order of
// their second words either.
uint64_t SecondOf(std::string_view s) noexcept { return s.size() > 8 ? PrefixOf(s.substr(8)) : 0; }

// The number of leading bytes of a string that its two words hold.
constexpr size_t kWordBytes = 16;

// Whether a NUL is among the first sixteen bytes of a string. Without such
// strings the zero bytes of the words are padding, so a word whose last byte
// is zero ends a whole string, shorter than sixteen bytes (see IsWhole).
bool HasLeadingNul(std::string_view s) noexcept {
  return !s.empty() && std::memchr(s.data(), 0, std::min(s.size(), kWordBytes)) != nullptr;
}

// For strings without leading NULs (HasLeadingNul FALSE): whether a word
// holds the end of the string, and how many of its bytes are the string's.
bool IsWhole(uint64_t p) noexcept { return (p & 0xFF) == 0; }
size_t WholeLength(uint64_t p) noexcept { return p == 0 ? 0 : 8 - static_cast<size_t>(__builtin_ctzll(p)) / 8; }
// The length of a string from its two words: exact below kWordBytes,
// kWordBytes for any longer string.
size_t LengthOfWords(uint64_t p, uint64_t q) noexcept {
  if (IsWhole(p)) return WholeLength(p);
  return IsWhole(q) ? 8 + WholeLength(q) : kWordBytes;
}
// The string that two words hold whole (LengthOfWords below kWordBytes).
std::string_view StringOfWords(uint64_t p, uint64_t q, char (&buf)[kWordBytes]) noexcept {
  const size_t n = LengthOfWords(p, q);
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>((i < 8 ? p : q) >> (56 - 8 * (i % 8)));
  return {buf, n};
}

uint64_t PrefixOf(const Usual& u) noexcept { return u.IsString() ? PrefixOf(u.AsString()) : 0; }
uint64_t SecondOf(const Usual& u) noexcept { return u.IsString() ? SecondOf(u.AsString()) : 0; }

// A mask of the first n bytes (0..8) of a word.
uint64_t LeadingBytes(size_t n) noexcept { return n == 0 ? 0 : ~uint64_t{0} << (64 - 8 * std::min<size_t>(n, 8)); }

// Asks for the cache lines of items[0..count) at once. A descent would
// otherwise wait for one line after another (each probe of a binary search,
// then the child's size and link), and in a large list that is out of cache
// these waits are most of a search's time.
// The whole array is asked for, whatever the node's count: a fixed number of
// prefetches unrolls into straight-line code.
template <class T, size_t N>
void Prefetch(const T (&items)[N]) noexcept {
  constexpr size_t kPerLine = 64 / sizeof(T);
  for (size_t i = 0; i < N; i += kPerLine) __builtin_prefetch(items + i);
}

// Rank of a kind in the fallback ordering used after an incomparable pair
// was reported and the error block returned: LONG and FLOAT together.
int KindRank(const Usual& u) noexcept { return u.IsFloat() ? 1 : u.TypeNumber(); }

const void* Identity(const Usual& u) noexcept {
  if (u.IsArray()) return u.AsArray();
  if (u.IsPtr()) return u.AsPtr();
  return u.AsObject();
}

// A NaN, which no operator produces, sorts below every number so that the
// order stays total.
inline int CompareNumbers(double x, double y) noexcept {
  if (x < y) return -1;
  if (x > y) return 1;
  if (x == y) return 0;
  return (x != x) == (y != y) ? 0 : (x != x ? -1 : 1);
}

int CompareSlow(const Usual& a, const Usual& b) {
  bool comparable = false;
  int c = CompareValues(a, b, &comparable);
  if (comparable) return c < 0 ? -1 : (c > 0 ? 1 : 0);
  // The host's `>` on these operands fails the same way.
  std::string text = "Argument error: > on ";
  text += TypeName(a.Type());
  text += " and ";
  text += TypeName(b.Type());
  Usual both[2] = {a, b};
  RaiseError(MakeError(EG_ARG, text, ">", Args(both, 2)));
  int ra = KindRank(a), rb = KindRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  const void* ia = Identity(a);
  const void* ib = Identity(b);
  return ia == ib ? 0 : (std::less<const void*>()(ia, ib) ? -1 : 1);
}

// Three-way host ordering of two keys; 0 means `==`.
inline int KeyOrder(const Usual& a, const Usual& b) {
  if (a.IsString() && b.IsString()) return Bytes(a.AsString(), b.AsString());
  if (a.IsLong() && b.IsLong()) return a.AsLong() < b.AsLong() ? -1 : (a.AsLong() > b.AsLong() ? 1 : 0);
  if (a.IsNumeric() && b.IsNumeric()) return CompareNumbers(a.AsDouble(), b.AsDouble());
  return CompareSlow(a, b);
}

std::string_view TrimRight(std::string_view s) noexcept {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

Usual Text(std::string_view base, size_t blanks, std::string_view tail) {
  std::string s(base);
  s.append(blanks, ' ');
  s.append(tail);
  return Usual(std::string_view(s));
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

struct KeyList::Node {
  explicit Node(bool leaf) noexcept : is_leaf(leaf) {}
  virtual ~Node() = default;
  Inner* parent = nullptr;
  uint32_t index = 0;  // place among the parent's children
  uint32_t count = 0;  // entries of a leaf; children of an inner node
  const bool is_leaf;
};

// Entry i is {keys[i], recnos[i]}; prefixes[i] is PrefixOf(keys[i]) and
// seconds[i] SecondOf(keys[i]).
struct KeyList::Leaf final : Node {
  Leaf() noexcept : Node(true) {}
  void Put(uint32_t i, const Usual& key, uint32_t recno) {
    keys[i] = key;
    recnos[i] = recno;
    prefixes[i] = PrefixOf(key);
    seconds[i] = SecondOf(key);
  }
  void Take(uint32_t i, Leaf& from, uint32_t j) noexcept {
    keys[i] = std::move(from.keys[j]);
    recnos[i] = from.recnos[j];
    prefixes[i] = from.prefixes[j];
    seconds[i] = from.seconds[j];
  }
  // Opens slot i by moving the entries from there up one place; slot i is
  // left NIL. A Usual holds no pointer into itself, so the keys move as
  // bytes: the slot they leave is then made NIL in place, without releasing
  // the value that has moved on.
  void Open(uint32_t i) noexcept {
    const size_t n = count - i;
    std::memmove(static_cast<void*>(&keys[i + 1]), static_cast<const void*>(&keys[i]), n * sizeof(Usual));
    new (&keys[i]) Usual();
    std::memmove(&recnos[i + 1], &recnos[i], n * sizeof(recnos[0]));
    std::memmove(&prefixes[i + 1], &prefixes[i], n * sizeof(prefixes[0]));
    std::memmove(&seconds[i + 1], &seconds[i], n * sizeof(seconds[0]));
  }
  // Closes slot i by releasing its key and moving the later entries down one
  // place; the slot freed at the end is left NIL.
  void Close(uint32_t i) noexcept {
    keys[i] = Usual();
    const size_t n = count - i - 1;
    std::memmove(static_cast<void*>(&keys[i]), static_cast<const void*>(&keys[i + 1]), n * sizeof(Usual));
    new (&keys[count - 1]) Usual();
    std::memmove(&recnos[i], &recnos[i + 1], n * sizeof(recnos[0]));
    std::memmove(&prefixes[i], &prefixes[i + 1], n * sizeof(prefixes[0]));
    std::memmove(&seconds[i], &seconds[i + 1], n * sizeof(seconds[0]));
  }
  // Precondition: the leaf holds an entry of `recno`. Slots past the count
  // may hold numbers of entries that moved on; the first match is the
  // entry's own all the same.
  uint32_t SlotOf(uint32_t recno) const noexcept {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(recno));
    for (uint32_t s = 0;; s += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&recnos[s]));
      const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted)));
      if (hits != 0) return s + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#else
    uint32_t s = 0;
    while (recnos[s] != recno) ++s;
    return s;
#endif
  }

  // The prefixes come first, right after the node's header, as in an inner
  // node: a descent fetches both with the lines of PrefetchHead.
  uint64_t prefixes[kLeafCap];
  uint32_t recnos[kLeafCap] = {};  // read four at a time by SlotOf
  Usual keys[kLeafCap];
  // Read only where keys share their prefixes, so not fetched with them.
  uint64_t seconds[kLeafCap];
  Leaf* prev = nullptr;
  Leaf* next = nullptr;
  uint32_t id = 0;  // name of the leaf in the record map
};

// Child i holds sizes[i] entries, all at or after its fence (fence_keys[i],
// fence_recnos[i]) and before the fence of child i + 1. The fence of child 0
// is the node's own, kept by its parent; slot 0 holds it only while a split
// hands a new node to its parent.
struct KeyList::Inner final : Node {
  Inner() noexcept : Node(false) {}
  void SetFence(uint32_t i, const Usual& key, uint32_t recno, uint64_t prefix, uint64_t second) {
    fence_keys[i] = key;
    fence_recnos[i] = recno;
    fence_prefixes[i] = prefix;
    fence_seconds[i] = second;
  }
  // The fence of child i (of another node) as fence j.
  void CopyFence(uint32_t i, const Inner& from, uint32_t j) {
    SetFence(i, from.fence_keys[j], from.fence_recnos[j], from.fence_prefixes[j], from.fence_seconds[j]);
  }
  // The tightest fence of a leaf child: its first entry.
  void FenceFromFirst(uint32_t i) {
    const Leaf* l = static_cast<const Leaf*>(children[i].get());
    SetFence(i, l->keys[0], l->recnos[0], l->prefixes[0], l->seconds[0]);
  }
  void TakeFence(uint32_t i, Inner& from, uint32_t j) noexcept {
    fence_keys[i] = std::move(from.fence_keys[j]);
    fence_recnos[i] = from.fence_recnos[j];
    fence_prefixes[i] = from.fence_prefixes[j];
    fence_seconds[i] = from.fence_seconds[j];
  }
  void Take(uint32_t i, Inner& from, uint32_t j) noexcept {
    TakeFence(i, from, j);
    sizes[i] = from.sizes[j];
    children[i] = std::move(from.children[j]);
    children[i]->parent = this;
    children[i]->index = i;
  }
  uint32_t Total() const noexcept {
    uint32_t t = 0;
    for (uint32_t i = 0; i < count; ++i) t += sizes[i];
    return t;
  }

  uint64_t fence_prefixes[kInnerCap];  // first, as a leaf's prefixes
  uint32_t sizes[kInnerCap];
  std::unique_ptr<Node> children[kInnerCap];
  uint32_t fence_recnos[kInnerCap];
  Usual fence_keys[kInnerCap];
  uint64_t fence_seconds[kInnerCap];  // as a leaf's seconds
};

namespace {

// Asks for a node's header and the prefixes after it as soon as the node's
// address is known, before its kind and count can be read: the header's
// miss and the prefixes' then overlap instead of following each other.
void PrefetchHead(const void* node) noexcept {
  const char* p = static_cast<const char*>(node);
  for (size_t b = 0; b < 64 + 8 * std::max(kLeafCap, kInnerCap); b += 64) __builtin_prefetch(p + b);
}

}  // namespace

// Record number -> leaf of its entry. The map holds 32-bit leaf names in
// pages allocated on demand, so that sparse record numbers cost little and
// dense ones four bytes each.
class KeyList::RecordMap {
 public:
  RecordMap() : leaves_(1, nullptr) {}

  Leaf* Get(uint32_t r) const noexcept {
    size_t p = r >> kPageBits;
    if (p >= pages_.size() || !pages_[p]) return nullptr;
    return leaves_[pages_[p][r & kPageMask]];
  }
  // Precondition: Reserve(r) was called.
  void Set(uint32_t r, const Leaf* leaf) noexcept { pages_[r >> kPageBits][r & kPageMask] = leaf->id; }
  void Reset(uint32_t r) noexcept {
    size_t p = r >> kPageBits;
    if (p < pages_.size() && pages_[p]) pages_[p][r & kPageMask] = 0;
  }
  void Reserve(uint32_t r) {
    size_t p = r >> kPageBits;
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<uint32_t[]>(kPage);
  }
  // Moves the names of records from..highest by `delta` places, in one
  // sequential pass; the numbers left behind get no leaf. The pages of the
  // new range must be reserved.
  void Shift(uint32_t from, uint32_t highest, int delta) noexcept {
    auto at = [this](int64_t r) -> uint32_t { return Raw(static_cast<uint32_t>(r)); };
    auto put = [this](int64_t r, uint32_t v) {
      size_t p = static_cast<size_t>(r) >> kPageBits;
      if (p < pages_.size() && pages_[p]) pages_[p][r & kPageMask] = v;
    };
    if (delta > 0) {
      for (int64_t r = highest; r >= from; --r) put(r + delta, at(r));
      for (int64_t r = from; r < int64_t{from} + delta && r <= highest; ++r) put(r, 0);
    } else {
      for (int64_t r = from; r <= highest; ++r) put(r + delta, at(r));
      for (int64_t r = std::max<int64_t>(int64_t{highest} + delta + 1, from); r <= highest; ++r) put(r, 0);
    }
  }
  // The highest record number that has a leaf, 0 when none has.
  uint32_t Highest() const noexcept {
    for (size_t p = pages_.size(); p-- > 0;) {
      if (!pages_[p]) continue;
      for (uint32_t i = kPage; i-- > 0;)
        if (pages_[p][i] != 0) return static_cast<uint32_t>((p << kPageBits) | i);
    }
    return 0;
  }
  uint32_t Raw(uint32_t r) const noexcept {
    size_t p = r >> kPageBits;
    return p < pages_.size() && pages_[p] ? pages_[p][r & kPageMask] : 0;
  }
  void Register(Leaf* leaf) {
    if (free_.empty()) {
      leaves_.push_back(leaf);
      // Room for every name to come back without allocating.
      free_.reserve(leaves_.capacity());
      leaf->id = static_cast<uint32_t>(leaves_.size() - 1);
    } else {
      leaf->id = free_.back();
      free_.pop_back();
      leaves_[leaf->id] = leaf;
    }
  }
  void Unregister(const Leaf* leaf) noexcept {
    leaves_[leaf->id] = nullptr;
    free_.push_back(leaf->id);
  }
  size_t Bytes() const noexcept {
    size_t n = pages_.capacity() * sizeof(pages_[0]) + leaves_.capacity() * sizeof(Leaf*) +
               free_.capacity() * sizeof(uint32_t);
    for (const auto& p : pages_)
      if (p) n += kPage * sizeof(uint32_t);
    return n;
  }
  size_t Used() const noexcept {
    size_t n = 0;
    for (const auto& p : pages_)
      if (p)
        for (uint32_t i = 0; i < kPage; ++i) n += p[i] != 0;
    return n;
  }

 private:
  static constexpr uint32_t kPageBits = 10;
  static constexpr uint32_t kPage = 1u << kPageBits;
  static constexpr uint32_t kPageMask = kPage - 1;
  std::vector<std::unique_ptr<uint32_t[]>> pages_;
  std::vector<Leaf*> leaves_;  // by name; name 0 is "no leaf"
  std::vector<uint32_t> free_;
};

// A value searched for, prepared so that string keys are mostly compared by
// their two words. Under KeyMatch::kPrefix a string key is cut to the value's
// length; `mask` and `mask2` keep the bytes of the words that take part.
struct KeyList::Probe {
  // `whole_keys`: no key or fence of the list has a NUL among its first
  // sixteen bytes, so the words of a short one hold the whole key.
  Probe(const Usual& v, KeyMatch m, bool whole_keys)
      : value(v), is_string(v.IsString()), cut(m == KeyMatch::kPrefix && v.IsString()), whole(whole_keys) {
    if (is_string) {
      length = v.StringLength();
      if (cut && length < kWordBytes) {
        mask = LeadingBytes(length);
        mask2 = LeadingBytes(length > 8 ? length - 8 : 0);
      }
      prefix = PrefixOf(v.AsString()) & mask;
      second = SecondOf(v.AsString()) & mask2;
    }
  }
  // Host order of a key against the value (not turned for descending lists).
  // `known_string` tells that the key is a STRING without looking at it; a
  // non-zero prefix tells the same, since other kinds have prefix 0, so the
  // key itself is read only when its words do not decide.
  int Order(uint64_t key_prefix, uint64_t key_second, const Usual& key, bool known_string) const {
    if (is_string && (key_prefix != 0 || known_string || key.IsString())) {
      const uint64_t p = key_prefix & mask;
      if (p != prefix) return p < prefix ? -1 : 1;
      const uint64_t q = key_second & mask2;
      if (q != second) return q < second ? -1 : 1;
      // The same leading bytes. A whole short key then begins the value: it
      // equals the value (cut to the value's length, it matches) when it is
      // at least as long, else it is a proper prefix of it.
      if (whole) {
        const size_t n = LengthOfWords(key_prefix, key_second);
        if (n < kWordBytes) return n >= length ? 0 : -1;
        // A longer key whose first bytes are all the cut value's.
        if (cut && length <= kWordBytes) return 0;
      }
      std::string_view k = key.AsString(), v = value.AsString();
      if (cut && k.size() > v.size()) k = k.substr(0, v.size());
      return Bytes(k, v);
    }
    return KeyOrder(key, value);
  }

  const Usual& value;
  bool is_string;
  bool cut;
  bool whole;
  size_t length = 0;  // of a STRING value
  uint64_t mask = ~uint64_t{0};
  uint64_t mask2 = ~uint64_t{0};
  uint64_t prefix = 0;
  uint64_t second = 0;
};

struct KeyList::Found {
  Leaf* leaf;
  uint32_t slot;
  size_t pos;  // 1-based position of the point found
};

// ---------------------------------------------------------------------------
// Cursor

const Usual& KeyList::Cursor::Key() const noexcept { return static_cast<const Leaf*>(leaf_)->keys[slot_]; }

uint32_t KeyList::Cursor::RecNo() const noexcept { return static_cast<const Leaf*>(leaf_)->recnos[slot_]; }

void KeyList::Cursor::Next() noexcept {
  if (!list_) return;
  if (!leaf_) {
    if (pos_ == 0 && list_->first_) {
      leaf_ = list_->first_;
      slot_ = 0;
      pos_ = 1;
    }
    return;
  }
  const Leaf* leaf = static_cast<const Leaf*>(leaf_);
  ++pos_;
  if (++slot_ == leaf->count) {
    leaf_ = leaf->next;
    slot_ = 0;
  }
}

size_t KeyList::Cursor::RecNosAhead(int64_t direction, std::span<uint32_t> out) const noexcept {
  const Leaf* leaf = static_cast<const Leaf*>(leaf_);
  uint32_t slot = slot_;
  size_t n = 0;
  // The steps of Next and Prev, on the leaves' own arrays.
  while (leaf && n < out.size()) {
    if (direction < 0) {
      if (slot == 0) {
        leaf = leaf->prev;
        if (!leaf) break;
        slot = leaf->count;
      }
      --slot;
    } else if (++slot == leaf->count) {
      leaf = leaf->next;
      if (!leaf) break;
      slot = 0;
    }
    out[n++] = leaf->recnos[slot];
  }
  return n;
}

void KeyList::Cursor::Prev() noexcept {
  if (!list_) return;
  if (!leaf_) {
    if (pos_ != 0 && list_->last_) {
      leaf_ = list_->last_;
      slot_ = list_->last_->count - 1;
      pos_ = static_cast<uint32_t>(list_->count_);
    }
    return;
  }
  const Leaf* leaf = static_cast<const Leaf*>(leaf_);
  --pos_;
  if (slot_ == 0) {
    leaf_ = leaf->prev;
    slot_ = leaf->prev ? leaf->prev->count - 1 : 0;
  } else {
    --slot_;
  }
}

// ---------------------------------------------------------------------------
// Construction

KeyList::KeyList(bool descending) : descending_(descending) {}

KeyList::~KeyList() = default;

KeyList::KeyList(KeyList&& other) noexcept
    : descending_(other.descending_),
      count_(std::exchange(other.count_, 0)),
      non_strings_(std::exchange(other.non_strings_, 0)),
      numbers_(std::exchange(other.numbers_, 0)),
      strings_only_(std::exchange(other.strings_only_, true)),
      whole_keys_(std::exchange(other.whole_keys_, true)),
      waiting_(std::exchange(other.waiting_, Waiting())),
      root_(std::move(other.root_)),
      first_(std::exchange(other.first_, nullptr)),
      last_(std::exchange(other.last_, nullptr)),
      map_(std::move(other.map_)) {}

KeyList& KeyList::operator=(KeyList&& other) noexcept {
  if (this != &other) {
    descending_ = other.descending_;
    count_ = std::exchange(other.count_, 0);
    non_strings_ = std::exchange(other.non_strings_, 0);
    numbers_ = std::exchange(other.numbers_, 0);
    strings_only_ = std::exchange(other.strings_only_, true);
    whole_keys_ = std::exchange(other.whole_keys_, true);
    waiting_ = std::exchange(other.waiting_, Waiting());
    root_ = std::move(other.root_);
    first_ = std::exchange(other.first_, nullptr);
    last_ = std::exchange(other.last_, nullptr);
    map_ = std::move(other.map_);
  }
  return *this;
}

void KeyList::Clear() noexcept {
  root_.reset();
  first_ = last_ = nullptr;
  count_ = 0;
  non_strings_ = 0;
  numbers_ = 0;
  strings_only_ = true;
  whole_keys_ = true;
  waiting_ = Waiting();
  map_.reset();
}

std::unique_ptr<KeyList::Leaf> KeyList::NewLeaf() {
  auto leaf = std::make_unique<Leaf>();
  map_->Register(leaf.get());
  return leaf;
}

// ---------------------------------------------------------------------------
// Comparison and descent

int KeyList::CompareEntry(const Usual& ka, uint32_t ra, const Usual& kb, uint32_t rb) const {
  int c = KeyOrder(ka, kb);
  if (c == 0) c = Three(ra, rb);
  return descending_ ? -c : c;
}

namespace {

// Number of leading items of items[0..n) that `before` holds for; it must
// hold for a run at the start and for none after. The halving steps choose by
// a conditional move, not a branch: in a search for random keys half the
// branches of a plain binary search would be mispredicted.
template <class Before>
uint32_t CountBefore(const uint64_t* items, uint32_t n, Before before) noexcept {
  if (n == 0) return 0;
  const uint64_t* base = items;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = before(base[half]) ? base + half : base;
    n -= half;
  }
  return static_cast<uint32_t>(base - items) + (before(*base) ? 1 : 0);
}

// A value's prefix for searches that place keys by their prefixes alone:
// valid when the value and every key and fence of the list are STRINGs.
// Masked, a key's prefix that comes before `prefix` in the list's direction
// puts the key before the value, one that comes after puts it after.
struct PrefixCut {
  bool valid;
  bool descending;
  uint64_t mask;
  uint64_t prefix;
  // The same for the second words, among keys whose masked prefix is the
  // value's.
  uint64_t mask2;
  uint64_t second;
};

// The first index in [b, e) of a node's items where `follows(prefix, second,
// key, recno, known_string)` holds, e when none does. With a valid cut the
// prefixes place the items whose leading bytes differ from the value's, and
// among the run of those that share them the second words place those whose
// next bytes differ; of the items that share both, which are few unless keys
// repeat, the first two are tested in full and the rest by halving. A full
// test reads the key only when the two words do not decide.
template <class Pred>
uint32_t FirstFollowing(const PrefixCut& cut, const uint64_t* prefixes, const uint64_t* seconds, const Usual* keys,
                        const uint32_t* recnos, uint32_t b, uint32_t e, bool known_string, Pred& follows) {
  uint32_t lo = b;
  if (cut.valid) {
    const uint64_t mask = cut.mask, prefix = cut.prefix, mask2 = cut.mask2, second = cut.second;
    lo += cut.descending ? CountBefore(prefixes + b, e - b, [=](uint64_t p) { return (p & mask) > prefix; })
                         : CountBefore(prefixes + b, e - b, [=](uint64_t p) { return (p & mask) < prefix; });
    if (lo < e && (prefixes[lo] & mask) == prefix) {
      const uint32_t run = CountBefore(prefixes + lo, e - lo, [=](uint64_t p) { return (p & mask) == prefix; });
      lo += cut.descending ? CountBefore(seconds + lo, run, [=](uint64_t q) { return (q & mask2) > second; })
                           : CountBefore(seconds + lo, run, [=](uint64_t q) { return (q & mask2) < second; });
    }
    for (int tries = 0; tries < 2 && lo < e; ++tries, ++lo)
      if ((prefixes[lo] & mask) != prefix || (seconds[lo] & mask2) != second ||
          follows(prefixes[lo], seconds[lo], keys[lo], recnos[lo], known_string))
        return lo;
  }
  uint32_t hi = e;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (follows(prefixes[mid], seconds[mid], keys[mid], recnos[mid], known_string))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

// The first point of the sequence where `follows(prefix, second, key, recno,
// known_string)` holds; `known_string` is TRUE when the key is known to be a
// STRING without reading it (FALSE says nothing). The predicate must be
// monotone along the sequence of all {key, recno} pairs (FALSE, then TRUE),
// since fences are tested too, and agree with `probe`: FALSE where the key
// comes before the value in the list's direction, TRUE where it comes after.
template <class Pred>
KeyList::Found KeyList::Partition(const Probe& probe, Pred follows) const {
  if (!root_) return {nullptr, 0, 1};
  const PrefixCut cut{
      probe.is_string && strings_only_, descending_, probe.mask, probe.prefix, probe.mask2, probe.second};
  const Node* n = root_.get();
  size_t before = 0;
  PrefetchHead(n);
  while (!n->is_leaf) {
    const Inner* in = static_cast<const Inner*>(n);
    Prefetch(in->sizes);
    Prefetch(in->fence_seconds);
    const uint32_t c = FirstFollowing(cut, in->fence_prefixes, in->fence_seconds, in->fence_keys, in->fence_recnos, 1,
                                      in->count, false, follows) -
                       1;
    n = in->children[c].get();
    PrefetchHead(n);
    // A node holds fewer than 2^32 entries: a 32-bit sum vectorises.
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < c; ++i) skipped += in->sizes[i];
    before += skipped;
  }
  Leaf* leaf = const_cast<Leaf*>(static_cast<const Leaf*>(n));
  // With string keys only, a leaf's keys need not be looked at for their
  // kind. (A fence may keep the key of an entry since erased, so fences get
  // no such hint.)
  const bool all_strings = non_strings_ == 0;
  Prefetch(leaf->recnos);
  Prefetch(leaf->seconds);
  const uint32_t lo = FirstFollowing(cut, leaf->prefixes, leaf->seconds, leaf->keys, leaf->recnos, 0, leaf->count,
                                     all_strings, follows);
  return {leaf, lo, before + lo + 1};
}

KeyList::Cursor KeyList::CursorOf(const Found& found) const noexcept {
  Cursor c;
  c.list_ = this;
  c.pos_ = static_cast<uint32_t>(found.pos);
  if (!found.leaf) return c;
  // The point found may lie just past a leaf's last entry: the entry there
  // is the first of the next leaf, if any.
  if (found.slot < found.leaf->count) {
    c.leaf_ = found.leaf;
    c.slot_ = found.slot;
  } else if (found.leaf->next) {
    c.leaf_ = found.leaf->next;
  }
  return c;
}

size_t KeyList::PositionIn(const Leaf* leaf, uint32_t slot) const noexcept {
  size_t pos = slot + 1;
  const Node* n = leaf;
  while (n->parent) {
    const Inner* p = n->parent;
    for (uint32_t i = 0; i < n->index; ++i) pos += p->sizes[i];
    n = p;
  }
  return pos;
}

const KeyList::Leaf* KeyList::LeafAt(size_t pos, uint32_t* slot) const noexcept {
  if (pos < 1 || pos > count_) return nullptr;
  size_t rest = pos - 1;
  const Node* n = root_.get();
  while (!n->is_leaf) {
    const Inner* in = static_cast<const Inner*>(n);
    uint32_t i = 0;
    while (i + 1 < in->count && rest >= in->sizes[i]) rest -= in->sizes[i++];
    n = in->children[i].get();
  }
  *slot = static_cast<uint32_t>(rest);
  return static_cast<const Leaf*>(n);
}

void KeyList::AddToSizes(Node* node, int delta) noexcept {
  for (Node* n = node; n->parent; n = n->parent) n->parent->sizes[n->index] += delta;
}

// ---------------------------------------------------------------------------
// Growing

void KeyList::GrowRoot() {
  auto top = std::make_unique<Inner>();
  top->count = 1;
  top->sizes[0] = root_->is_leaf ? root_->count : static_cast<const Inner*>(root_.get())->Total();
  top->fence_recnos[0] = 0;
  top->fence_prefixes[0] = 0;
  top->fence_seconds[0] = 0;
  root_->parent = top.get();
  root_->index = 0;
  top->children[0] = std::move(root_);
  root_ = std::move(top);
}

void KeyList::InsertChild(Inner* p, uint32_t index, std::unique_ptr<Node> child, uint32_t size) {
  // Precondition: p has room.
  for (uint32_t i = p->count; i > index; --i) p->Take(i, *p, i - 1);
  Node* c = child.get();
  p->children[index] = std::move(child);
  c->parent = p;
  c->index = index;
  p->sizes[index] = size;
  ++p->count;
  if (c->is_leaf) {
    p->FenceFromFirst(index);
  } else {
    Inner* in = static_cast<Inner*>(c);
    p->TakeFence(index, *in, 0);
  }
}

void KeyList::SplitInner(Inner* node) {
  auto fresh = std::make_unique<Inner>();
  if (!node->parent) GrowRoot();
  if (node->parent->count == kInnerCap) SplitInner(node->parent);
  Inner* p = node->parent;
  uint32_t half = node->count / 2;
  for (uint32_t i = half; i < node->count; ++i) fresh->Take(i - half, *node, i);
  fresh->count = node->count - half;
  node->count = half;
  uint32_t moved = fresh->Total();
  p->sizes[node->index] -= moved;
  InsertChild(p, node->index + 1, std::move(fresh), moved);
}

void KeyList::SplitLeaf(Leaf* leaf, uint32_t keep) {
  auto fresh = NewLeaf();
  if (!leaf->parent) GrowRoot();
  if (leaf->parent->count == kInnerCap) SplitInner(leaf->parent);
  Inner* p = leaf->parent;
  Leaf* r = fresh.get();
  for (uint32_t i = keep; i < leaf->count; ++i) {
    r->Take(i - keep, *leaf, i);
    map_->Set(r->recnos[i - keep], r);
  }
  r->count = leaf->count - keep;
  leaf->count = keep;
  r->prev = leaf;
  r->next = leaf->next;
  if (leaf->next)
    leaf->next->prev = r;
  else
    last_ = r;
  leaf->next = r;
  p->sizes[leaf->index] = keep;
  InsertChild(p, leaf->index + 1, std::move(fresh), r->count);
}

bool KeyList::Insert(const Usual& key, uint32_t recno) {
  if (recno < 1 || recno > kMaxRecNo) {
    Usual arg[1] = {Usual::Integer(recno)};
    RaiseError(MakeError(EG_ARG, "Record number out of range for a key entry", "Insert", Args(arg, 1)));
    return false;
  }
  if (Contains(recno)) {
    Usual arg[1] = {Usual::Integer(recno)};
    RaiseError(MakeError(EG_ARG, "Record already has a key entry", "Insert", Args(arg, 1)));
    return false;
  }
  Settle();
  if (ComparesWithoutError(key)) {
    waiting_ = {key, recno};
    return true;
  }
  InsertNow(key, recno);
  return true;
}

bool KeyList::ComparesWithoutError(const Usual& key) const noexcept {
  return (key.IsString() && non_strings_ == 0) || (key.IsNumeric() && numbers_ == count_);
}

void KeyList::Settle() const {
  if (waiting_.recno == 0) return;
  auto& self = const_cast<KeyList&>(*this);
  const Waiting w = std::exchange(waiting_, Waiting());
  const Found place{w.leaf, w.slot, w.pos};
  self.InsertNow(w.key, w.recno, w.placed ? &place : nullptr);
}

KeyList::Found KeyList::Place(const Usual& key, uint32_t recno) const {
  // Keys that arrive in sequence (ascending numbers, dates, counters) go past
  // the last entry, and a new record's blank key usually goes before the
  // first: one comparison settles either, when it cannot raise.
  if (last_ && last_->count != 0 && ComparesWithoutError(key)) {
    const uint32_t end = last_->count;
    if (CompareEntry(key, recno, last_->keys[end - 1], last_->recnos[end - 1]) > 0) return {last_, end, count_ + 1};
    if (CompareEntry(key, recno, first_->keys[0], first_->recnos[0]) < 0) return {first_, 0, 1};
  }
  const Probe probe(key, KeyMatch::kExact, whole_keys_);
  const int turn = descending_ ? -1 : 1;
  return Partition(probe, [&](uint64_t pf, uint64_t sf, const Usual& k, uint32_t r, bool ks) {
    int c = probe.Order(pf, sf, k, ks);
    if (c == 0) c = Three(r, recno);
    return c * turn > 0;
  });
}

size_t KeyList::InsertNow(const Usual& key, uint32_t recno, const Found* place) {
  Found f = place ? *place : Place(key, recno);
  // Comparisons are over: from here on nothing raises but a failing
  // allocation, and each structural step completes before the next.
  if (!map_) map_ = std::make_unique<RecordMap>();
  map_->Reserve(recno);
  Leaf* leaf = f.leaf;
  uint32_t slot = f.slot;
  if (!leaf) {
    auto fresh = NewLeaf();
    leaf = fresh.get();
    first_ = last_ = leaf;
    root_ = std::move(fresh);
    slot = 0;
  } else if (leaf->count == kLeafCap) {
    // A full leaf splits in half, except at the ends of the list: keys that
    // arrive in sequence (ascending past the last entry, or before the
    // first) would otherwise leave every leaf behind them half empty, so
    // there the new entry starts a leaf of its own.
    const bool past_end = slot == leaf->count && !leaf->next;
    const bool before_start = slot == 0 && !leaf->prev;
    SplitLeaf(leaf, past_end ? leaf->count : (before_start ? 0 : leaf->count / 2));
    if (slot > leaf->count || past_end) {
      slot -= leaf->count;
      leaf = leaf->next;
    }
  }
  leaf->Open(slot);
  leaf->Put(slot, key, recno);
  ++leaf->count;
  map_->Set(recno, leaf);
  AddToSizes(leaf, +1);
  if (slot == 0 && leaf->parent && leaf->index > 0) leaf->parent->FenceFromFirst(leaf->index);
  ++count_;
  if (!key.IsString()) {
    ++non_strings_;
    strings_only_ = false;
  }
  if (key.IsNumeric()) ++numbers_;
  if (key.IsString() && HasLeadingNul(key.AsString())) whole_keys_ = false;
  return f.pos;
}

// ---------------------------------------------------------------------------
// Shrinking

void KeyList::RemoveChild(Inner* p, uint32_t index) {
  if (p->children[index]->is_leaf) map_->Unregister(static_cast<Leaf*>(p->children[index].get()));
  p->children[index].reset();
  for (uint32_t i = index; i + 1 < p->count; ++i) p->Take(i, *p, i + 1);
  --p->count;
  p->fence_keys[p->count] = Usual();
}

void KeyList::ShrinkRoot() {
  while (root_ && !root_->is_leaf && root_->count == 1) {
    Inner* in = static_cast<Inner*>(root_.get());
    std::unique_ptr<Node> child = std::move(in->children[0]);
    child->parent = nullptr;
    child->index = 0;
    root_ = std::move(child);
  }
  if (root_ && root_->is_leaf && root_->count == 0) {
    map_->Unregister(static_cast<Leaf*>(root_.get()));
    root_.reset();
    first_ = last_ = nullptr;
  }
}

void KeyList::RebalanceLeaf(Leaf* leaf) {
  if (!leaf->parent) {
    ShrinkRoot();
    return;
  }
  if (leaf->count >= kLeafMin) return;
  Inner* p = leaf->parent;
  Leaf* left = leaf->index > 0 ? static_cast<Leaf*>(p->children[leaf->index - 1].get()) : nullptr;
  Leaf* right = leaf->index + 1 < p->count ? static_cast<Leaf*>(p->children[leaf->index + 1].get()) : nullptr;
  if (!left && !right) return;
  if (left && left->count > kLeafMin) {
    // The left sibling's last entry becomes this leaf's first.
    leaf->Open(0);
    leaf->Take(0, *left, left->count - 1);
    --left->count;
    ++leaf->count;
    map_->Set(leaf->recnos[0], leaf);
    p->sizes[left->index] -= 1;
    p->sizes[leaf->index] += 1;
    p->FenceFromFirst(leaf->index);
    return;
  }
  if (right && right->count > kLeafMin) {
    // The right sibling's first entry becomes this leaf's last.
    leaf->Take(leaf->count, *right, 0);
    map_->Set(leaf->recnos[leaf->count], leaf);
    ++leaf->count;
    right->Close(0);
    --right->count;
    p->sizes[right->index] -= 1;
    p->sizes[leaf->index] += 1;
    p->FenceFromFirst(right->index);
    return;
  }
  // Merge the right one of the pair into the left one.
  Leaf* dst = left ? left : leaf;
  Leaf* src = left ? leaf : right;
  for (uint32_t i = 0; i < src->count; ++i) {
    dst->Take(dst->count + i, *src, i);
    map_->Set(dst->recnos[dst->count + i], dst);
  }
  dst->count += src->count;
  src->count = 0;
  p->sizes[dst->index] += p->sizes[src->index];
  dst->next = src->next;
  if (src->next)
    src->next->prev = dst;
  else
    last_ = dst;
  RemoveChild(p, src->index);
  RebalanceInner(p);
}

void KeyList::RebalanceInner(Inner* node) {
  if (!node->parent) {
    ShrinkRoot();
    return;
  }
  if (node->count >= kInnerMin) return;
  Inner* p = node->parent;
  Inner* left = node->index > 0 ? static_cast<Inner*>(p->children[node->index - 1].get()) : nullptr;
  Inner* right = node->index + 1 < p->count ? static_cast<Inner*>(p->children[node->index + 1].get()) : nullptr;
  if (!left && !right) return;
  if (left && left->count > kInnerMin) {
    // The left sibling's last child becomes this node's first: this node's
    // old first child takes the node's fence, and the moved child's fence
    // becomes the node's.
    for (uint32_t i = node->count; i > 0; --i) node->Take(i, *node, i - 1);
    node->TakeFence(1, *p, node->index);
    uint32_t s = left->count - 1;
    p->TakeFence(node->index, *left, s);
    node->sizes[0] = left->sizes[s];
    node->children[0] = std::move(left->children[s]);
    node->children[0]->parent = node;
    node->children[0]->index = 0;
    --left->count;
    ++node->count;
    p->sizes[left->index] -= node->sizes[0];
    p->sizes[node->index] += node->sizes[0];
    return;
  }
  if (right && right->count > kInnerMin) {
    // The right sibling's first child becomes this node's last, bringing the
    // sibling's fence; the sibling's second child's fence becomes the
    // sibling's.
    uint32_t d = node->count;
    node->TakeFence(d, *p, right->index);
    node->sizes[d] = right->sizes[0];
    node->children[d] = std::move(right->children[0]);
    node->children[d]->parent = node;
    node->children[d]->index = d;
    ++node->count;
    p->TakeFence(right->index, *right, 1);
    uint32_t moved = node->sizes[d];
    for (uint32_t i = 0; i + 1 < right->count; ++i) right->Take(i, *right, i + 1);
    --right->count;
    right->fence_keys[right->count] = Usual();
    p->sizes[right->index] -= moved;
    p->sizes[node->index] += moved;
    return;
  }
  Inner* dst = left ? left : node;
  Inner* src = left ? node : right;
  uint32_t base = dst->count;
  for (uint32_t i = 0; i < src->count; ++i) {
    dst->Take(base + i, *src, i);
    if (i == 0) dst->CopyFence(base, *p, src->index);
  }
  dst->count += src->count;
  src->count = 0;
  p->sizes[dst->index] += p->sizes[src->index];
  RemoveChild(p, src->index);
  RebalanceInner(p);
}

bool KeyList::Erase(uint32_t recno, Usual* erased) {
  if (waiting_.recno == recno && recno != 0) {
    Waiting w = std::exchange(waiting_, Waiting());
    if (erased) *erased = std::move(w.key);
    return true;
  }
  Leaf* leaf = map_ ? map_->Get(recno) : nullptr;
  if (!leaf) return false;
  waiting_.placed = false;  // the tree changes
  uint32_t slot = leaf->SlotOf(recno);
  if (!leaf->keys[slot].IsString()) --non_strings_;
  if (leaf->keys[slot].IsNumeric()) --numbers_;
  if (erased) *erased = std::move(leaf->keys[slot]);
  leaf->Close(slot);
  --leaf->count;
  map_->Reset(recno);
  AddToSizes(leaf, -1);
  --count_;
  RebalanceLeaf(leaf);
  return true;
}

// ---------------------------------------------------------------------------
// Bulk build

namespace {

// An entry of a bulk build while it is sorted: the first twelve bytes of a
// string key (its prefix and the first half of its second word) and the
// entry's index in the input.
struct BuildItem {
  uint64_t prefix;
  uint32_t head;  // bytes 8 to 11, big-endian
  uint32_t index;
};
static_assert(sizeof(BuildItem) == 16);

// The number of leading key bytes an item holds.
constexpr unsigned kItemBytes = 12;
// An item's bytes 8 to 15 as a second word, the last four zero: the second
// word itself for a key shorter than kItemBytes without leading NULs.
uint64_t HeadWord(const BuildItem& it) noexcept { return uint64_t{it.head} << 32; }
// For keys without leading NULs: whether an item holds its whole key.
bool HoldsWholeKey(const BuildItem& it) noexcept { return LengthOfWords(it.prefix, HeadWord(it)) < kItemBytes; }

// Below this many entries a comparison sort is as fast as a radix sort.
constexpr size_t kRadixMin = 1 << 14;
// How far ahead of the leaf fill the entries are asked for.
constexpr size_t kGatherAhead = 16;

// The 16-bit digit d (0 the lowest) of an item's leading key bytes.
size_t DigitOf(const BuildItem& it, unsigned d) noexcept {
  return static_cast<size_t>(d < 2 ? it.head >> (16 * d) : it.prefix >> (16 * (d - 2))) & 0xFFFF;
}

// Sorts items by their leading key bytes, keeping the input order of items
// that share them: the lowest 16 bits first, six passes over the items at
// most, a pass whose digit every item shares skipped.
void SortByLeadingBytes(std::vector<BuildItem>& items) {
  constexpr unsigned kDigits = kItemBytes / 2;
  constexpr size_t kBuckets = size_t{1} << 16;
  const size_t n = items.size();
  std::vector<uint32_t> counts(kDigits * kBuckets, 0);
  for (const BuildItem& it : items)
    for (unsigned d = 0; d < kDigits; ++d) ++counts[d * kBuckets + DigitOf(it, d)];
  std::vector<BuildItem> buffer;
  for (unsigned d = 0; d < kDigits; ++d) {
    uint32_t* count = &counts[d * kBuckets];
    if (count[DigitOf(items[0], d)] == n) continue;
    uint32_t offset = 0;
    for (size_t b = 0; b < kBuckets; ++b) offset += std::exchange(count[b], offset);
    buffer.resize(n);
    for (const BuildItem& it : items) buffer[count[DigitOf(it, d)]++] = it;
    items.swap(buffer);
  }
}

}  // namespace

bool KeyList::Build(std::vector<KeyEntry> entries) {
  auto map = std::make_unique<RecordMap>();
  // A stand-in leaf marks the record numbers seen, to find duplicates.
  auto marker = std::make_unique<Leaf>();
  map->Register(marker.get());
  size_t non_strings = 0, numbers = 0;
  bool whole = true;
  for (const KeyEntry& e : entries) {
    if (e.recno < 1 || e.recno > kMaxRecNo) {
      Usual arg[1] = {Usual::Integer(e.recno)};
      RaiseError(MakeError(EG_ARG, "Record number out of range for a key entry", "Build", Args(arg, 1)));
      return false;
    }
    if (map->Get(e.recno)) {
      Usual arg[1] = {Usual::Integer(e.recno)};
      RaiseError(MakeError(EG_ARG, "Record already has a key entry", "Build", Args(arg, 1)));
      return false;
    }
    map->Reserve(e.recno);
    map->Set(e.recno, marker.get());
    if (!e.key.IsString()) ++non_strings;
    if (e.key.IsNumeric()) ++numbers;
  }
  map->Unregister(marker.get());

  // Sort small records; string keys mostly by their leading bytes.
  using Item = BuildItem;
  const size_t n = entries.size();
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    const Usual& key = entries[i].key;
    items[i] = {PrefixOf(key), static_cast<uint32_t>(SecondOf(key) >> 32), static_cast<uint32_t>(i)};
    if (key.IsString() && HasLeadingNul(key.AsString())) whole = false;
  }
  const auto recnoOf = [&](const Item& it) { return entries[it.index].recno; };
  // Entries that already come in sequence (a list rebuilt from its own
  // entries, as Pack does) are checked in one pass and not sorted again.
  const auto sortOnce = [&](auto less) {
    if (!std::is_sorted(items.begin(), items.end(), less)) std::sort(items.begin(), items.end(), less);
  };
  if (non_strings == 0) {
    // Equal strings are ordered by `tie`.
    const auto order = [&](const Item& a, const Item& b, auto tie) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
      if (a.head != b.head) return a.head < b.head ? -1 : 1;
      if (whole && HoldsWholeKey(a)) return tie(a, b);  // equal strings
      const int c = Bytes(entries[a.index].key.AsString(), entries[b.index].key.AsString());
      return c != 0 ? c : tie(a, b);
    };
    const auto byRecNo = [&](const Item& a, const Item& b) { return Three(recnoOf(a), recnoOf(b)); };
    const auto inSequence = [&](const Item& a, const Item& b) {
      return descending_ ? order(a, b, byRecNo) > 0 : order(a, b, byRecNo) < 0;
    };
    const bool byRecord = std::is_sorted(items.begin(), items.end(),
                                         [&](const Item& a, const Item& b) { return recnoOf(a) < recnoOf(b); });
    if (n < kRadixMin || !byRecord) {
      sortOnce(inSequence);
    } else if (!std::is_sorted(items.begin(), items.end(), inSequence)) {
      // Entries in record order (as an order's creation gives them): a
      // stable sort by the items' twelve bytes leaves items that share them
      // by record number, and only runs of such items whose keys are longer
      // need sorting again, by their strings. A descending sequence is the
      // exact reverse.
      SortByLeadingBytes(items);
      const auto ascending = [&](const Item& x, const Item& y) { return order(x, y, byRecNo) < 0; };
      for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && items[j].prefix == items[i].prefix && items[j].head == items[i].head) ++j;
        if (j - i > 1 && !(whole && HoldsWholeKey(items[i])))
          std::sort(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j),
                    ascending);
        i = j;
      }
      if (descending_) std::reverse(items.begin(), items.end());
    }
  } else {
    sortOnce([&](const Item& a, const Item& b) {
      return CompareEntry(entries[a.index].key, recnoOf(a), entries[b.index].key, recnoOf(b)) < 0;
    });
  }

  // Leaves, filled evenly.
  std::vector<std::unique_ptr<Node>> level;
  std::vector<uint32_t> totals;
  Leaf* first = nullptr;
  Leaf* last = nullptr;
  if (n > 0) {
    size_t leaves = (n + kLeafCap - 1) / kLeafCap;
    level.reserve(leaves);
    totals.reserve(leaves);
    size_t at = 0;
    for (size_t i = 0; i < leaves; ++i) {
      size_t take = n / leaves + (i < n % leaves ? 1 : 0);
      auto leaf = std::make_unique<Leaf>();
      map->Register(leaf.get());
      for (uint32_t j = 0; j < take; ++j, ++at) {
        // The entries are read in key order, out of their own: each is asked
        // for a few items ahead.
        if (at + kGatherAhead < n) __builtin_prefetch(&entries[items[at + kGatherAhead].index]);
        KeyEntry& e = entries[items[at].index];
        // A whole short key's second word is in its item; a longer key's
        // is read from its string.
        leaf->seconds[j] = whole && HoldsWholeKey(items[at]) ? HeadWord(items[at]) : SecondOf(e.key);
        leaf->keys[j] = std::move(e.key);
        leaf->recnos[j] = e.recno;
        leaf->prefixes[j] = items[at].prefix;
        map->Set(e.recno, leaf.get());
      }
      leaf->count = static_cast<uint32_t>(take);
      leaf->prev = last;
      if (last)
        last->next = leaf.get();
      else
        first = leaf.get();
      last = leaf.get();
      totals.push_back(leaf->count);
      level.push_back(std::move(leaf));
    }
  }
  // Inner levels, each filled evenly, until one node remains. A node's
  // fence is its first entry, carried up in `fences`.
  std::vector<const Leaf*> fences;
  fences.reserve(level.size());
  for (const auto& l : level) fences.push_back(static_cast<const Leaf*>(l.get()));
  while (level.size() > 1) {
    size_t groups = (level.size() + kInnerCap - 1) / kInnerCap;
    std::vector<std::unique_ptr<Node>> up;
    std::vector<uint32_t> up_totals;
    std::vector<const Leaf*> up_fences;
    size_t at = 0;
    for (size_t g = 0; g < groups; ++g) {
      size_t take = level.size() / groups + (g < level.size() % groups ? 1 : 0);
      auto in = std::make_unique<Inner>();
      uint32_t total = 0;
      up_fences.push_back(fences[at]);
      for (uint32_t j = 0; j < take; ++j, ++at) {
        if (j == 0)
          in->SetFence(0, Usual(), 0, 0, 0);
        else
          in->SetFence(j, fences[at]->keys[0], fences[at]->recnos[0], fences[at]->prefixes[0], fences[at]->seconds[0]);
        in->sizes[j] = totals[at];
        level[at]->parent = in.get();
        level[at]->index = j;
        in->children[j] = std::move(level[at]);
        total += totals[at];
      }
      in->count = static_cast<uint32_t>(take);
      up_totals.push_back(total);
      up.push_back(std::move(in));
    }
    level = std::move(up);
    totals = std::move(up_totals);
    fences = std::move(up_fences);
  }
  root_ = level.empty() ? nullptr : std::move(level[0]);
  first_ = first;
  last_ = last;
  count_ = n;
  non_strings_ = non_strings;
  numbers_ = numbers;
  strings_only_ = non_strings == 0;
  whole_keys_ = whole;
  waiting_ = Waiting();
  map_ = std::move(map);
  return true;
}

// ---------------------------------------------------------------------------
// Renumbering

bool KeyList::ShiftRecordsFrom(uint32_t from, int delta) {
  Settle();
  if (delta == 0 || count_ == 0) return true;
  if (from < 1) from = 1;
  const int64_t low = int64_t{from} + delta;  // lowest possible new number
  // The record map answers the checks without a visit of the entries: the
  // highest number that has an entry, and for a move down whether a number
  // in [low, from) has one.
  const uint32_t highest = map_->Highest();
  if (highest < from) return true;
  bool collides = false;
  for (int64_t r = std::max<int64_t>(low, 1); r < from && !collides; ++r)
    collides = map_->Get(static_cast<uint32_t>(r)) != nullptr;
  if (collides || low < 1 || int64_t{highest} + delta > kMaxRecNo) {
    Usual args[2] = {Usual::Integer(from), Usual(delta)};
    RaiseError(MakeError(EG_ARG, "Record renumbering out of range or colliding", "ShiftRecordsFrom", Args(args, 2)));
    return false;
  }
  // The record map moves in one sequential pass when the numbers are dense;
  // for sparse numbers it is updated entry by entry.
  const bool dense = highest - from < 4 * count_;
  if (dense) {
    for (int64_t r = std::min<int64_t>(from, low); r <= int64_t{highest} + std::max(delta, 0); r += 1024)
      map_->Reserve(static_cast<uint32_t>(r));
    map_->Reserve(static_cast<uint32_t>(int64_t{highest} + std::max(delta, 0)));
    map_->Shift(from, highest, delta);
  } else {
    map_->Reserve(static_cast<uint32_t>(int64_t{highest} + delta));
    for (const Leaf* l = first_; l; l = l->next)
      for (uint32_t i = 0; i < l->count; ++i)
        if (l->recnos[i] >= from) map_->Reset(l->recnos[i]);
  }
  const auto renumber = [&](Leaf* l) {
    for (uint32_t i = 0; i < l->count; ++i)
      if (l->recnos[i] >= from) {
        l->recnos[i] = static_cast<uint32_t>(int64_t{l->recnos[i]} + delta);
        if (!dense) map_->Set(l->recnos[i], l);
      }
  };
  // One walk down the tree renumbers the fences and the entries. Fences move
  // with the numbers they may share with entries. A fence whose number no
  // entry can hold any more (in [low, from)) is put just between the entries
  // that keep their numbers and those that moved: at `low` when equal keys
  // run by ascending number, at `low - 1` when they run by descending number.
  // The leaves under a node are asked for a few ahead of their turn, which a
  // walk along the leaf chain could not do.
  constexpr uint32_t kAhead = 4;
  if (root_->is_leaf) {
    renumber(static_cast<Leaf*>(root_.get()));
    return true;
  }
  std::vector<Inner*> stack{static_cast<Inner*>(root_.get())};
  while (!stack.empty()) {
    Inner* in = stack.back();
    stack.pop_back();
    const bool overLeaves = in->children[0]->is_leaf;
    for (uint32_t i = 0; i < in->count; ++i) {
      uint32_t& r = in->fence_recnos[i];
      if (r >= from)
        r = static_cast<uint32_t>(std::min<int64_t>(int64_t{r} + delta, UINT32_MAX));
      else if (delta < 0 && int64_t{r} >= low)
        r = static_cast<uint32_t>(descending_ ? low - 1 : low);
      if (!overLeaves) {
        stack.push_back(static_cast<Inner*>(in->children[i].get()));
        continue;
      }
      if (i + kAhead < in->count) {
        const Leaf* next = static_cast<const Leaf*>(in->children[i + kAhead].get());
        __builtin_prefetch(next);
        Prefetch(next->recnos);
      }
      renumber(static_cast<Leaf*>(in->children[i].get()));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Queries

size_t KeyList::PositionOf(uint32_t recno) const {
  // The waiting entry's place is found without making the insertion: a new
  // record's position is asked for before its blank key is replaced.
  if (waiting_.recno == recno && recno != 0) {
    if (!waiting_.placed) {
      const Found f = Place(waiting_.key, recno);
      waiting_.placed = true;
      waiting_.leaf = f.leaf;
      waiting_.slot = f.slot;
      waiting_.pos = f.pos;
    }
    return waiting_.pos;
  }
  Settle();
  const Leaf* leaf = map_ ? map_->Get(recno) : nullptr;
  return leaf ? PositionIn(leaf, leaf->SlotOf(recno)) : 0;
}

bool KeyList::Contains(uint32_t recno) const noexcept {
  return (waiting_.recno == recno && recno != 0) || (map_ && map_->Get(recno) != nullptr);
}

bool KeyList::ReplaceEqualKey(uint32_t recno, const Usual& key) {
  Leaf* leaf = nullptr;
  if (waiting_.recno != recno || recno == 0) {
    leaf = map_ ? map_->Get(recno) : nullptr;
    if (!leaf) return false;
  }
  Usual& stored = leaf ? leaf->keys[leaf->SlotOf(recno)] : waiting_.key;
  const bool sameKind = stored.Type() == key.Type() || (stored.IsNumeric() && key.IsNumeric());
  if (!sameKind || !ExactEquals(stored, key)) return false;
  // An equal key has the same prefix and kind: fences, prefixes and the
  // count of non-string keys stay right.
  stored = key;
  return true;
}

const Usual* KeyList::KeyOf(uint32_t recno) const noexcept {
  if (waiting_.recno == recno && recno != 0) return &waiting_.key;
  const Leaf* leaf = map_ ? map_->Get(recno) : nullptr;
  return leaf ? &leaf->keys[leaf->SlotOf(recno)] : nullptr;
}

const Usual& KeyList::KeyAt(size_t pos) const {
  Settle();
  uint32_t slot = 0;
  const Leaf* leaf = LeafAt(pos, &slot);
  if (leaf) return leaf->keys[slot];
  Usual arg[1] = {Usual::Integer(static_cast<int64_t>(pos))};
  RaiseError(MakeError(EG_BOUND, "Key position out of range", "KeyAt", Args(arg, 1)));
  return Args::Nil();
}

uint32_t KeyList::RecNoAt(size_t pos) const {
  Settle();
  uint32_t slot = 0;
  const Leaf* leaf = LeafAt(pos, &slot);
  if (leaf) return leaf->recnos[slot];
  Usual arg[1] = {Usual::Integer(static_cast<int64_t>(pos))};
  RaiseError(MakeError(EG_BOUND, "Key position out of range", "RecNoAt", Args(arg, 1)));
  return 0;
}

KeyList::Cursor KeyList::At(size_t pos) const {
  Settle();
  Cursor c;
  c.list_ = this;
  if (pos < 1) return c;
  if (pos > count_) {
    c.pos_ = static_cast<uint32_t>(count_ + 1);
    return c;
  }
  uint32_t slot = 0;
  c.leaf_ = LeafAt(pos, &slot);
  c.slot_ = slot;
  c.pos_ = static_cast<uint32_t>(pos);
  return c;
}

size_t KeyList::LowerBound(const Usual& value, KeyMatch match) const {
  Settle();
  const Probe probe(value, match, whole_keys_);
  const int turn = descending_ ? -1 : 1;
  return Partition(probe, [&](uint64_t pf, uint64_t sf, const Usual& k, uint32_t,
                              bool ks) { return probe.Order(pf, sf, k, ks) * turn >= 0; })
      .pos;
}

size_t KeyList::UpperBound(const Usual& value, KeyMatch match) const {
  Settle();
  const Probe probe(value, match, whole_keys_);
  const int turn = descending_ ? -1 : 1;
  return Partition(probe, [&](uint64_t pf, uint64_t sf, const Usual& k, uint32_t,
                              bool ks) { return probe.Order(pf, sf, k, ks) * turn > 0; })
      .pos;
}

namespace {

SeekTest TestStringForSeek(std::string_view k, std::string_view v, bool exact, bool descending) noexcept {
  const bool match = exact ? TrimRight(k) == TrimRight(v) : (k.size() >= v.size() && k.substr(0, v.size()) == v);
  if (match) return SeekTest::kMatch;
  const int c = Bytes(k, v);
  return (descending ? c < 0 : c > 0) ? SeekTest::kBeyond : SeekTest::kPass;
}

}  // namespace

SeekTest KeyList::TestForSeek(const Usual& key, const Usual& value, bool exact) const {
  if (key.IsString() && value.IsString())
    return TestStringForSeek(key.AsString(), value.AsString(), exact, descending_);
  if (ExactEquals(key, value)) return SeekTest::kMatch;
  int c = KeyOrder(key, value);
  return (descending_ ? c < 0 : c > 0) ? SeekTest::kBeyond : SeekTest::kPass;
}

SeekTest KeyList::TestForSeek(const Cursor& entry, const Usual& value, bool exact) const {
  const Leaf* leaf = static_cast<const Leaf*>(entry.leaf_);
  const uint64_t key_prefix = leaf->prefixes[entry.slot_];
  // A non-zero prefix is that of a STRING key. A matching key begins with
  // the value (under `exact`, with the value without its trailing blanks), so
  // it shares the value's first bytes, up to sixteen; when the words differ
  // there, the key is no match and the words order it against the value.
  if (key_prefix != 0 && value.IsString()) {
    const std::string_view v = value.AsString();
    const size_t n = std::min(exact ? TrimRight(v).size() : v.size(), kWordBytes);
    const uint64_t mask = LeadingBytes(n), mask2 = LeadingBytes(n > 8 ? n - 8 : 0);
    const uint64_t key_second = leaf->seconds[entry.slot_];
    const uint64_t value_prefix = PrefixOf(v), value_second = SecondOf(v);
    if ((key_prefix & mask) != (value_prefix & mask) || (key_second & mask2) != (value_second & mask2)) {
      const bool after = key_prefix != value_prefix ? key_prefix > value_prefix : key_second > value_second;
      return after != descending_ ? SeekTest::kBeyond : SeekTest::kPass;
    }
    // A short key may be all in its words.
    char buf[kWordBytes];
    if (whole_keys_ && LengthOfWords(key_prefix, key_second) < kWordBytes)
      return TestStringForSeek(StringOfWords(key_prefix, key_second, buf), v, exact, descending_);
  }
  return TestForSeek(leaf->keys[entry.slot_], value, exact);
}

size_t KeyList::NextSeekStop(size_t from, const Usual& value, bool exact) const {
  return SeekStopAt(from, value, exact).Position();
}

KeyList::Cursor KeyList::SeekStopAt(size_t from, const Usual& value, bool exact) const {
  Settle();
  if (from < 1) from = 1;
  if (from > count_) return At(count_ + 1);
  if (!value.IsString() || !exact) {
    const Probe probe(value, value.IsString() ? KeyMatch::kPrefix : KeyMatch::kExact, whole_keys_);
    const int turn = descending_ ? -1 : 1;
    const Found f = Partition(probe, [&](uint64_t pf, uint64_t sf, const Usual& k, uint32_t, bool ks) {
      return probe.Order(pf, sf, k, ks) * turn >= 0;
    });
    return f.pos >= from ? CursorOf(f) : At(from);
  }
  // Under the trailing-blank rule the matches are t, t + " ", t + "  ", ...
  // with t the value without its trailing blanks, and every pass starts with
  // t + some blanks + a byte other than the blank. The walk jumps from one
  // group of such passes to whatever follows it.
  const std::string_view t = TrimRight(value.AsString());
  size_t p = descending_ ? UpperBound(Text(t, 0, "!")) : LowerBound(Text(t, 0, ""));
  p = std::max(p, from);
  while (p <= count_) {
    const Cursor at = At(p);
    const Usual& key = at.Key();
    if (TestForSeek(key, value, exact) != SeekTest::kPass) return at;
    std::string_view k = key.AsString();
    size_t j = 0;
    while (t.size() + j < k.size() && k[t.size() + j] == ' ') ++j;
    if (!key.IsString() || k.substr(0, t.size()) != t || t.size() + j >= k.size()) {
      ++p;  // not of that shape: step over it alone
      continue;
    }
    unsigned char c = static_cast<unsigned char>(k[t.size() + j]);
    size_t next;
    if (!descending_)
      next = LowerBound(Text(t, j + 1, ""));  // past t + j blanks + a byte below the blank
    else if (c > ' ')
      next = UpperBound(Text(t, j, "!"));  // past t + j blanks + a byte above the blank
    else
      next = LowerBound(Text(t, j, ""));  // past t + j blanks + a byte below the blank
    p = std::max(p + 1, next);
  }
  return At(count_ + 1);
}

size_t KeyList::MatchRunEnd(size_t from, const Usual& value, bool exact) const {
  Settle();
  if (from < 1 || from > count_) return from;
  if (TestForSeek(KeyAt(from), value, exact) != SeekTest::kMatch) return from;
  if (!value.IsString()) return std::max(from + 1, UpperBound(value, KeyMatch::kExact));
  if (!exact) return std::max(from + 1, UpperBound(value, KeyMatch::kPrefix));
  // Matches with different numbers of trailing blanks: run by run.
  size_t q = from;
  while (q <= count_) {
    const Usual& key = KeyAt(q);
    if (TestForSeek(key, value, exact) != SeekTest::kMatch) break;
    q = std::max(q + 1, UpperBound(key, KeyMatch::kExact));
  }
  return q;
}

std::vector<KeyEntry> KeyList::Entries() const {
  Settle();
  std::vector<KeyEntry> out;
  out.reserve(count_);
  for (const Leaf* l = first_; l; l = l->next)
    for (uint32_t i = 0; i < l->count; ++i) out.push_back({l->keys[i], l->recnos[i]});
  return out;
}

size_t KeyList::MemoryUsage() const {
  Settle();
  size_t bytes = sizeof(*this) + (map_ ? sizeof(RecordMap) + map_->Bytes() : 0);
  std::vector<const Node*> stack;
  if (root_) stack.push_back(root_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->is_leaf) {
      bytes += sizeof(Leaf);
    } else {
      bytes += sizeof(Inner);
      const Inner* in = static_cast<const Inner*>(n);
      for (uint32_t i = 0; i < in->count; ++i) stack.push_back(in->children[i].get());
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Invariants

namespace {
bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}
}  // namespace

bool KeyList::CheckNode(const Node* node, const Usual* lo_key, uint32_t lo_rec, const Usual* hi_key, uint32_t hi_rec,
                        size_t* total, const Leaf** prev, int depth, int* leaf_depth, std::string* why) const {
  bool root = node == root_.get();
  if (node->is_leaf) {
    const Leaf* l = static_cast<const Leaf*>(node);
    if (l->count == 0 || l->count > kLeafCap) return Fail(why, "leaf count out of bounds");
    // The leaves at the two ends may hold fewer: a leaf that a key past an
    // end started stays at that end until it is full.
    if (!root && l->count < kLeafMin && l != first_ && l != last_) return Fail(why, "leaf under minimum fill");
    if (*leaf_depth < 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return Fail(why, "leaves at different depths");
    if (l->prev != *prev) return Fail(why, "leaf chain does not follow the tree");
    if (*prev && (*prev)->next != l) return Fail(why, "leaf chain broken");
    *prev = l;
    for (uint32_t i = 0; i < l->count; ++i) {
      if (i > 0 && CompareEntry(l->keys[i - 1], l->recnos[i - 1], l->keys[i], l->recnos[i]) >= 0)
        return Fail(why, "entries out of sequence within a leaf");
      if (lo_key && CompareEntry(l->keys[i], l->recnos[i], *lo_key, lo_rec) < 0)
        return Fail(why, "entry before its fence");
      if (hi_key && CompareEntry(l->keys[i], l->recnos[i], *hi_key, hi_rec) >= 0)
        return Fail(why, "entry at or after the next fence");
      if (l->prefixes[i] != PrefixOf(l->keys[i]) || l->seconds[i] != SecondOf(l->keys[i]))
        return Fail(why, "entry prefix stale");
      if (map_->Get(l->recnos[i]) != l) return Fail(why, "record map does not point at the entry's leaf");
    }
    *total = l->count;
    return true;
  }
  const Inner* in = static_cast<const Inner*>(node);
  if (in->count == 0 || in->count > kInnerCap) return Fail(why, "inner count out of bounds");
  if (root && in->count < 2) return Fail(why, "root with a single child");
  if (!root && in->count < kInnerMin) return Fail(why, "inner node under minimum fill");
  size_t sum = 0;
  for (uint32_t i = 0; i < in->count; ++i) {
    const Node* c = in->children[i].get();
    if (!c) return Fail(why, "missing child");
    if (c->parent != in || c->index != i) return Fail(why, "child link wrong");
    if (i >= 1 &&
        (in->fence_prefixes[i] != PrefixOf(in->fence_keys[i]) || in->fence_seconds[i] != SecondOf(in->fence_keys[i])))
      return Fail(why, "fence prefix stale");
    if (i >= 2 &&
        CompareEntry(in->fence_keys[i - 1], in->fence_recnos[i - 1], in->fence_keys[i], in->fence_recnos[i]) > 0)
      return Fail(why, "fences out of sequence");
    const Usual* lk = i == 0 ? lo_key : &in->fence_keys[i];
    uint32_t lr = i == 0 ? lo_rec : in->fence_recnos[i];
    const Usual* hk = i + 1 < in->count ? &in->fence_keys[i + 1] : hi_key;
    uint32_t hr = i + 1 < in->count ? in->fence_recnos[i + 1] : hi_rec;
    size_t sub = 0;
    if (!CheckNode(c, lk, lr, hk, hr, &sub, prev, depth + 1, leaf_depth, why)) return false;
    if (sub != in->sizes[i]) return Fail(why, "child size wrong");
    sum += sub;
  }
  *total = sum;
  return true;
}

bool KeyList::CheckInvariants(std::string* why) const {
  Settle();
  if (!root_) {
    if (count_ != 0 || non_strings_ != 0 || numbers_ != 0 || first_ || last_)
      return Fail(why, "empty tree with entries");
    if (map_ && map_->Used() != 0) return Fail(why, "record map not empty");
    return true;
  }
  if (!map_) return Fail(why, "no record map");
  if (root_->parent) return Fail(why, "root has a parent");
  size_t total = 0;
  const Leaf* prev = nullptr;
  int leaf_depth = -1;
  if (!CheckNode(root_.get(), nullptr, 0, nullptr, 0, &total, &prev, 0, &leaf_depth, why)) return false;
  if (total != count_) return Fail(why, "count differs from the entries held");
  if (prev != last_ || (prev && prev->next)) return Fail(why, "last leaf wrong");
  const Node* n = root_.get();
  while (!n->is_leaf) n = static_cast<const Inner*>(n)->children[0].get();
  if (n != first_) return Fail(why, "first leaf wrong");
  if (map_->Used() != count_) return Fail(why, "record map holds other records");
  size_t non_strings = 0;
  for (const Leaf* l = first_; l; l = l->next)
    for (uint32_t i = 0; i < l->count; ++i) non_strings += !l->keys[i].IsString();
  if (non_strings != non_strings_) return Fail(why, "count of keys that are not strings wrong");
  size_t numbers = 0;
  for (const Leaf* l = first_; l; l = l->next)
    for (uint32_t i = 0; i < l->count; ++i) numbers += l->keys[i].IsNumeric();
  if (numbers != numbers_) return Fail(why, "count of number keys wrong");
  return true;
}

}  // namespace qds
