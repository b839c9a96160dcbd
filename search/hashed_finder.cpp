#include "search/hashed_finder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "search/occurrence.h"

namespace {

std::uint32_t KeyMask(std::size_t length) {
  return length == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * length)) - 1;
}

// Either fold takes 0x20 from a byte that has it (a-z, the second bytes of
// the UTF-8 pairs of à-ÿ, the Windows-1252 à-ÿ) and leaves every other byte,
// so a byte and its fold by either rule are alike once 0x20 is set in both:
// where a folded term occurs, the bytes with 0x20 set are the term's.
constexpr std::uint32_t kCaseBits = 0x20202020;

// The first `length` bytes (at most 4) with 0x20 set, the first lowest, as a
// word loaded from memory holds them.
std::uint32_t KeyOf(const unsigned char* bytes, std::size_t length) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < length; ++i) {
    key |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return key | (kCaseBits & KeyMask(length));
}

std::uint32_t BucketOf(std::uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - HashedFinder::kHashBits);
}

// The table of the terms whose first `keyLength` bytes make their key: those
// of that length, or for 4 of that length and more.
HashedFinder::HashTable HashTableFor(const std::vector<ContentTerm>& terms, std::size_t keyLength) {
  constexpr std::size_t kBuckets = std::size_t{1} << HashedFinder::kHashBits;
  HashedFinder::HashTable table;
  table.keyLength = keyLength;
  table.filled.assign(kBuckets / 64, 0);
  table.bucketStarts.assign(kBuckets + 1, 0);
  std::vector<std::uint32_t> bucketOfTerm(terms.size());
  std::vector<std::uint32_t> termsHere;
  for (std::uint32_t i = 0; i < terms.size(); ++i) {
    const std::string& bytes = terms[i].bytes;
    if (std::min<std::size_t>(bytes.size(), 4) != keyLength) {
      continue;
    }
    const std::uint32_t bucket =
        BucketOf(KeyOf(reinterpret_cast<const unsigned char*>(bytes.data()), keyLength));
    bucketOfTerm[i] = bucket;
    termsHere.push_back(i);
    table.filled[bucket / 64] |= std::uint64_t{1} << (bucket % 64);
    ++table.bucketStarts[bucket + 1];
  }
  for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
    table.bucketStarts[bucket + 1] += table.bucketStarts[bucket];
  }
  std::vector<std::uint32_t> next(table.bucketStarts.begin(), table.bucketStarts.end() - 1);
  table.termsByBucket.resize(termsHere.size());
  for (std::uint32_t i : termsHere) {
    table.termsByBucket[next[bucketOfTerm[i]]++] = i;
  }
  return table;
}

bool InBucket(const HashedFinder::HashTable& table, std::uint32_t bucket) {
  return (table.filled[bucket / 64] >> (bucket % 64) & 1) != 0;
}

// Whether a term of the bucket occurs wholly within `bytes[0, size)` at `start`.
inline bool BucketTermOccurs(const std::vector<ContentTerm>& terms,
                             const HashedFinder::HashTable& table, std::uint32_t bucket,
                             const unsigned char* bytes, std::size_t start, std::size_t size) {
  if (!InBucket(table, bucket)) {
    return false;
  }
  for (std::uint32_t i = table.bucketStarts[bucket]; i < table.bucketStarts[bucket + 1]; ++i) {
    const ContentTerm& term = terms[table.termsByBucket[i]];
    if (term.bytes.size() <= size - start && OccursAt(term, bytes + start)) {
      return true;
    }
  }
  return false;
}

// The earliest place where a term occurs, for a list with no term shorter
// than 4 bytes, as most lists are: one table, and each place's key is the word
// at it.
std::size_t FindByOneTable(const std::vector<ContentTerm>& terms,
                           const HashedFinder::HashTable& table, const unsigned char* bytes,
                           std::size_t size) {
  for (std::size_t start = 0; start + 4 <= size; ++start) {
    std::uint32_t key;
    std::memcpy(&key, bytes + start, 4);
    if (BucketTermOccurs(terms, table, BucketOf(key | kCaseBits), bytes, start, size)) {
      return start;
    }
  }
  return kNoOccurrence;
}

}  // namespace

HashedFinder::HashedFinder(const std::vector<ContentTerm>& terms) : terms_(terms) {
  for (std::size_t keyLength = 1; keyLength <= 4; ++keyLength) {
    const bool anyTerm = std::any_of(terms_.begin(), terms_.end(), [&](const ContentTerm& term) {
      return std::min<std::size_t>(term.bytes.size(), 4) == keyLength;
    });
    if (anyTerm) {
      tables_.push_back(HashTableFor(terms_, keyLength));
    }
  }
}

// Place by place: the key of the bytes at each place by each table's length,
// and where its bucket holds terms, each of them compared.
std::size_t HashedFinder::FindEarliest(const unsigned char* bytes, std::size_t size) const {
  if (tables_.size() == 1 && tables_.front().keyLength == 4) {
    return FindByOneTable(terms_, tables_.front(), bytes, size);
  }
  for (std::size_t start = 0; start + tables_.front().keyLength <= size; ++start) {
    std::uint32_t word;
    if (start + 4 <= size) {
      std::memcpy(&word, bytes + start, 4);
      word |= kCaseBits;
    } else {
      word = KeyOf(bytes + start, size - start);  // the last places: no word past the end
    }
    for (const HashTable& table : tables_) {
      if (start + table.keyLength > size) {
        break;
      }
      if (BucketTermOccurs(terms_, table, BucketOf(word & KeyMask(table.keyLength)), bytes, start,
                           size)) {
        return start;
      }
    }
  }
  return kNoOccurrence;
}
