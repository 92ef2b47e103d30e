#include "platform/text/code_pages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TEXT_BYTE_PERMUTE 1
#endif

namespace text {
namespace {

using ByteMap = std::array<uint8_t, 256>;

// Code point of each byte 0x80..0xFF of code page 850.
constexpr std::array<char16_t, 128> kOemUpper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code point of each byte 0x80..0x9F of code page 1252 (0 when unassigned);
// bytes 0xA0..0xFF are the code points of the same value.
constexpr std::array<char16_t, 32> kAnsiC1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// Close OEM byte for each 1252 byte 0x80..0x9F that 850 has no place for.
constexpr std::array<uint8_t, 32> kAnsiC1BestFit = {
    '?', '?', ',', 0,   '"', '.', '+', '+',   // 80: € - ‚ ƒ „ … † ‡
    '^', '%', 'S', '<', 'O', '?', 'Z', '?',   // 88: ˆ ‰ Š ‹ Œ - Ž -
    '?', '\'', '\'', '"', '"', 0xFA, '-', '-',  // 90: - ‘ ’ “ ” • – —
    '~', 'T', 's', '>', 'o', '?', 'z', 'Y',   // 98: ˜ ™ š › œ - ž Ÿ
};

// Close 1252 byte for each 850 character that 1252 cannot hold.
struct OemFallback {
  char16_t code_point;
  uint8_t ansi;
};
constexpr OemFallback kOemBestFit[] = {
    {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'}, {0x2588, '#'}, {0x2584, '#'}, {0x2580, '#'},
    {0x25A0, '#'}, {0x2502, '|'}, {0x2551, '|'}, {0x2500, '-'}, {0x2550, '='}, {0x2524, '+'},
    {0x2563, '+'}, {0x2557, '+'}, {0x255D, '+'}, {0x2510, '+'}, {0x2514, '+'}, {0x2534, '+'},
    {0x252C, '+'}, {0x251C, '+'}, {0x253C, '+'}, {0x255A, '+'}, {0x2554, '+'}, {0x2569, '+'},
    {0x2566, '+'}, {0x2560, '+'}, {0x256C, '+'}, {0x2518, '+'}, {0x250C, '+'}, {0x0131, 'i'},
    {0x2017, '_'},
};

constexpr char16_t ansi_code_point(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kAnsiC1[byte - 0x80];
  return byte;
}

// The 850 byte holding `code_point`, or 0 when it has none above 0x7F.
constexpr uint8_t oem_byte_of(char16_t code_point) {
  for (size_t i = 0; i < kOemUpper.size(); ++i)
    if (kOemUpper[i] == code_point) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

// The 1252 byte holding `code_point`, or 0 when it has none above 0x7F.
constexpr uint8_t ansi_byte_of(char16_t code_point) {
  for (unsigned byte = 0x80; byte < 0x100; ++byte)
    if (ansi_code_point(static_cast<uint8_t>(byte)) == code_point) return static_cast<uint8_t>(byte);
  return 0;
}

constexpr ByteMap make_ansi_to_oem() {
  ByteMap map{};
  for (unsigned byte = 0; byte < 0x80; ++byte) map[byte] = static_cast<uint8_t>(byte);
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    uint8_t oem = 0;
    if (char16_t code_point = ansi_code_point(static_cast<uint8_t>(byte))) oem = oem_byte_of(code_point);
    if (oem == 0) oem = kAnsiC1BestFit[byte - 0x80];
    map[byte] = oem;
  }
  return map;
}

constexpr ByteMap make_oem_to_ansi() {
  ByteMap map{};
  for (unsigned byte = 0; byte < 0x80; ++byte) map[byte] = static_cast<uint8_t>(byte);
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    char16_t code_point = kOemUpper[byte - 0x80];
    uint8_t ansi = ansi_byte_of(code_point);
    if (ansi == 0) {
      ansi = kDefaultCharacter;
      for (const OemFallback& fallback : kOemBestFit)
        if (fallback.code_point == code_point) ansi = fallback.ansi;
    }
    map[byte] = ansi;
  }
  return map;
}

constexpr ByteMap kAnsiToOem = make_ansi_to_oem();
constexpr ByteMap kOemToAnsi = make_oem_to_ansi();

// Every shared character must survive the round trip; a table typo would
// silently corrupt stored text, so the build refuses it.
constexpr bool shared_characters_round_trip() {
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    bool shared = byte < 0x80 || byte >= 0xA0 || byte == 0x83;
    if (shared && kOemToAnsi[kAnsiToOem[byte]] != byte) return false;
  }
  return true;
}
static_assert(shared_characters_round_trip());

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `utf8[pos]`; returns its code point and
// advances `pos`, or returns no code point (U+FFFFFFFF) and advances one
// byte when the sequence is malformed, overlong or a surrogate.
constexpr char32_t kMalformed = 0xFFFFFFFF;
char32_t next_code_point(std::string_view utf8, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(utf8[i]); };
  uint8_t lead = byte(pos);
  size_t extra = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kMalformed;
  }
  if (pos + extra >= utf8.size()) {
    ++pos;
    return kMalformed;
  }
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kMalformed;
    }
    code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point < 0xE000)) {
    ++pos;
    return kMalformed;
  }
  pos += extra + 1;
  return code_point;
}

}  // namespace

uint8_t ansi_to_oem(uint8_t byte) { return kAnsiToOem[byte]; }
uint8_t oem_to_ansi(uint8_t byte) { return kOemToAnsi[byte]; }

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;
static_assert(std::endian::native == std::endian::little);

// Bit k of the result is the high bit of byte k of `word`: the multiplier
// moves the high bit of byte k (bit 8k+7) to bit 56+k, and no two of its
// products meet, so nothing carries.
inline uint64_t high_bit_mask(uint64_t word) { return ((word & kHighBits) * 0x0002040810204081ULL) >> 56; }

// Maps the bytes at `bytes` whose bit is set in `high`.
inline void map_marked(const ByteMap& map, uint8_t* bytes, uint64_t high) {
  for (; high != 0; high &= high - 1) {
    uint8_t& byte = bytes[std::countr_zero(high)];
    byte = map[byte];
  }
}

// Bit k of the result is the high bit of byte k of the 64 at `bytes`.
inline uint64_t high_bits_of_64(const uint8_t* bytes) {
#if defined(__SSE2__)
  uint64_t high = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    high |= uint64_t(uint16_t(_mm_movemask_epi8(sixteen))) << (16 * part);
  }
  return high;
#else
  uint64_t words[8];
  std::memcpy(words, bytes, 64);
  uint64_t high = 0;
  for (size_t w = 0; w < 8; ++w) high |= high_bit_mask(words[w]) << (8 * w);
  return high;
#endif
}

// Both maps leave the ASCII half alone, and stored text is mostly ASCII
// with an accented letter here and there: the bytes with their high bit
// set are found 64 at a time, and only those are looked up.
void map_bytes_one_by_one(const ByteMap& map, uint8_t* bytes, size_t length) {
  size_t i = 0;
  for (; length - i >= 64; i += 64) map_marked(map, bytes + i, high_bits_of_64(bytes + i));
  for (; length - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    map_marked(map, bytes + i, high_bit_mask(word));
  }
  for (; i < length; ++i) bytes[i] = map[bytes[i]];
}

#if TEXT_BYTE_PERMUTE
// Where the processor permutes bytes across a 64-byte vector pair, the
// upper half of the map fits in two registers and one instruction looks up
// 64 bytes at once. Converting in place (`to` == `from`), only the bytes
// with their high bit set are stored back; a copy stores every byte. The
// last partial block is read and written under a mask, so nothing past
// `length` is touched.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void map_by_permute(const ByteMap& map,
                                                                           uint8_t* to,
                                                                           const uint8_t* from,
                                                                           size_t length) {
  // A byte's low seven bits pick the entry: bit 6 the register, bits 0-5
  // the byte within it.
  const __m512i upper_low = _mm512_loadu_si512(map.data() + 0x80);
  const __m512i upper_high = _mm512_loadu_si512(map.data() + 0xC0);
  const bool in_place = to == from;
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const __m512i block = _mm512_loadu_si512(from + i);
    const __mmask64 high = _mm512_movepi8_mask(block);
    if (in_place) {
      if (high != 0)
        _mm512_mask_storeu_epi8(to + i, high,
                                _mm512_permutex2var_epi8(upper_low, block, upper_high));
    } else {
      const __m512i mapped = _mm512_permutex2var_epi8(upper_low, block, upper_high);
      _mm512_storeu_si512(to + i, _mm512_mask_blend_epi8(high, block, mapped));
    }
  }
  if (i == length) return;
  const __mmask64 in_text = (__mmask64(1) << (length - i)) - 1;
  const __m512i block = _mm512_maskz_loadu_epi8(in_text, from + i);
  const __mmask64 high = _mm512_movepi8_mask(block);
  if (in_place && high == 0) return;
  const __m512i mapped = _mm512_permutex2var_epi8(upper_low, block, upper_high);
  _mm512_mask_storeu_epi8(to + i, in_place ? high : in_text,
                          _mm512_mask_blend_epi8(high, block, mapped));
}

bool processor_permutes_bytes() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

std::atomic<bool> permute_allowed{true};

void map_bytes(const ByteMap& map, uint8_t* bytes, size_t length) {
#if TEXT_BYTE_PERMUTE
  if (permute_allowed.load(std::memory_order_relaxed) && processor_permutes_bytes())
    return map_by_permute(map, bytes, bytes, length);
#endif
  map_bytes_one_by_one(map, bytes, length);
}

void map_copy(const ByteMap& map, uint8_t* to, const uint8_t* from, size_t length) {
#if TEXT_BYTE_PERMUTE
  if (permute_allowed.load(std::memory_order_relaxed) && processor_permutes_bytes())
    return map_by_permute(map, to, from, length);
#endif
  if (length == 0) return;
  std::memcpy(to, from, length);
  map_bytes_one_by_one(map, to, length);
}

}  // namespace

bool use_vector_lookup(bool allowed) {
  permute_allowed.store(allowed, std::memory_order_relaxed);
#if TEXT_BYTE_PERMUTE
  return processor_permutes_bytes();
#else
  return false;
#endif
}

void ansi_to_oem(uint8_t* bytes, size_t length) { map_bytes(kAnsiToOem, bytes, length); }

void oem_to_ansi(uint8_t* bytes, size_t length) { map_bytes(kOemToAnsi, bytes, length); }

void oem_to_ansi_copy(uint8_t* to, const uint8_t* from, size_t length) {
  map_copy(kOemToAnsi, to, from, length);
}

std::string utf8_from_ansi(std::string_view ansi) {
  constexpr char32_t kReplacementCharacter = 0xFFFD;
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    char16_t code_point = ansi_code_point(static_cast<uint8_t>(c));
    append_utf8(out, code_point != 0 || c == 0 ? code_point : kReplacementCharacter);
  }
  return out;
}

std::string ansi_from_utf8(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Runs of ASCII, most of any text, go over as they are.
    size_t ascii_end = pos;
    while (ascii_end < utf8.size() && static_cast<uint8_t>(utf8[ascii_end]) < 0x80) ++ascii_end;
    out.append(utf8.substr(pos, ascii_end - pos));
    pos = ascii_end;
    if (pos == utf8.size()) break;
    char32_t code_point = next_code_point(utf8, pos);
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point < 0x100)) {
      out += static_cast<char>(code_point);
      continue;
    }
    uint8_t ansi = code_point <= 0xFFFF ? ansi_byte_of(static_cast<char16_t>(code_point)) : 0;
    // 0x80..0x9F code points are C1 controls, not the 1252 characters there.
    out += ansi != 0 && code_point >= 0x100 ? static_cast<char>(ansi) : replacement;
  }
  return out;
}

}  // namespace text
