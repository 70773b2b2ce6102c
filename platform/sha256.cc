/*
 * Computes SHA-256 over bytes fed in pieces of varying size. Update completes a partly filled
 * buffer first, hashes whole blocks straight from the caller's memory and buffers the rest;
 * HexDigest pads by calling Update and then prints the state. Both reach a compression routine
 * picked once per process, either the plain one or the one using SHA instructions. The two share
 * one state layout and must give equal results, so a change to one has to hold for the other.
 */
#include "platform/sha256.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define MODULE_SETUP_SHA_NI 1
#endif

namespace {

// Indexed by round: the plain code reads one entry at a time, CompressShaNi four neighbours at
// once, so the order matters to both.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// |n| must lie between 1 and 31, since 0 would shift by the full 32 bits, which is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void Block(std::uint32_t* state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w;
  for (std::size_t i = 0; i < 16; ++i) {
    // Words are big-endian whatever the host: bytes 61 62 63 80 become 0x61626380. Widening before
    // the shift keeps a high byte out of an int's sign bit.
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  // Each word needs earlier ones, so they are made in ascending order: w[16] comes from w[0],
  // w[1], w[9] and w[14].
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4],
                f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
    const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + maj;
    // Moved from h upwards so that each variable takes its neighbour's old value; e must read d
    // before d is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the state it started from, which chains each block to those
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#ifdef MODULE_SETUP_SHA_NI
// The SHA extensions do four rounds in two instructions and the message
// schedule in two more: hashing then costs a fifth of the plain code's time,
// which an install of many small files feels.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressShaNi(std::uint32_t* state,
                                                               const std::uint8_t* blocks,
                                                               std::size_t count) {
  // Reverses the bytes within each 32-bit lane, doing for four words what the shifts in Block do
  // for one.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Register names list the lanes from highest to lowest. Swapping pairs and reversing lines the
  // halves up, so that the next two steps can join ab with ef and cd with gh.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4];  // the schedule's last sixteen words, four to a register
    // Unrolled, |w| lives in registers. Rolled, each group stored its words
    // and loaded them back, and a block took 1.4 times as long.
#if defined(__clang__)
#pragma unroll
#else
#pragma GCC unroll 16
#endif
    for (std::size_t group = 0; group < 16; ++group) {
      // |w| is a ring: from group 4 on, this slot still holds the words of four groups ago, which
      // the new ones are built from and then replace.
      __m128i& words = w[group % 4];
      if (group < 4) {
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)),
            big_endian);
      } else {
        const __m128i before = w[(group + 3) % 4];  // the group just before
        // Group 4 makes words 16 to 19: this step combines words 0 to 3 with 1 to 4, the next adds
        // 9 to 12, and the last brings in 14 to 17. It must come last, because words 18 and 19
        // depend on the new 16 and 17.
        words = _mm_sha256msg1_epu32(words, w[(group + 1) % 4]);
        words = _mm_add_epi32(words, _mm_alignr_epi8(before, w[(group + 2) % 4], 4));
        words = _mm_sha256msg2_epu32(words, before);
      }
      __m128i k = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
      // Two rounds yield a new ABEF, while the old ABEF becomes CDGH. The result therefore goes
      // into |cdgh| and the roles swap; the second call, fed the upper two sums moved down, swaps
      // them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the rearrangement made on entry, so the stored state is again a to h in order, as
  // CompressPortable and HexDigest expect.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool HasShaNi() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Read before the next query overwrites |c|. All three features are required because
  // CompressShaNi is compiled to use them all.
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}
#endif

// Chosen once, on first use.
sha256_internal::Compress ChosenCompress() {
  static const sha256_internal::Compress chosen = [] {
    // Falls back to the plain code on null, so Update can call the result unchecked.
    const sha256_internal::Compress hardware = sha256_internal::HardwareCompress();
    return hardware ? hardware : &sha256_internal::CompressPortable;
  }();
  return chosen;
}

}  // namespace

namespace sha256_internal {

void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks,
                      std::size_t count) {
  for (; count > 0; --count, blocks += 64) Block(state, blocks);
}

Compress HardwareCompress() {
#ifdef MODULE_SETUP_SHA_NI
  static const bool has = HasShaNi();
  if (has) return &CompressShaNi;
#endif
  return nullptr;
}

}  // namespace sha256_internal

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_ += size;
  const sha256_internal::Compress compress = ChosenCompress();
  // Between calls the buffer holds at most 63 bytes. With 60 held and 10 arriving, 4 complete the
  // block, which is hashed, and 6 are left for the code below.
  if (buffered_ > 0) {
    const std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    if (buffered_ < buffer_.size()) return;
    compress(state_.data(), buffer_.data(), 1);
    buffered_ = 0;
  }
  // Whole blocks are hashed where they lie.
  const std::size_t whole = size / 64;
  if (whole > 0) compress(state_.data(), bytes, whole);
  bytes += whole * 64;
  size -= whole * 64;
  std::memcpy(buffer_.data(), bytes, size);
  buffered_ = size;
}

std::string Sha256::HexDigest() {
  // Taken before padding, because the Update calls below also add to length_.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t pad = 0x80;
  Update(&pad, 1);
  // Zeros run until 8 bytes of the block remain for the length. A 3-byte text takes 52 of them; a
  // 56-byte text takes 7 to end its block and 56 more in the next.
  const std::uint8_t zero = 0;
  while (buffered_ != 56) Update(&zero, 1);
  std::uint8_t tail[8];
  // The bit count goes in big-endian; for 3 bytes it is 24, so the tail is seven zeros and 0x18.
  // These 8 bytes complete the last block, so Update hashes it at once.
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(tail, 8);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint32_t word : state_) {
    // Starts at the top four bits and keeps leading zeros, so each word gives exactly 8 digits.
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xF];
  }
  return out;
}

std::string Sha256Hex(std::string_view text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return hash.HexDigest();
}
