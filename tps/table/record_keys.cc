/*
 * Builds and parses the byte keys and small bodies of a file's records. Table records start with a
 * 4-byte big-endian table number and a type byte; the table-name records and the transaction link
 * start with their own type byte instead. Each builder starts from table_key_prefix, adds the type
 * through typed_key_prefix, then appends that type's fields. decode_record_key first handles the
 * empty and file-wide cases, then passes every longer key to decode_table_record, which checks
 * each type's exact length before it fills RecordKeyParts.
 */
#include "tps/table/record_keys.h"

#include "tps/base/bytes.h"
#include "tps/tree/record_node.h"

namespace tps {
namespace {

void append_u32be(Bytes& out, uint32_t value) {
  uint8_t bytes[4];
  store_u32be(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void append_u16le(Bytes& out, uint16_t value) {
  uint8_t bytes[2];
  store_u16le(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}

void append_u32le(Bytes& out, uint32_t value) {
  uint8_t bytes[4];
  store_u32le(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Called only with more than kTableNumberLength bytes, so the type byte at offset 4 exists. Key
// records (types 0x00 to 0xEF) are accepted at any such length. Every other type is accepted only
// at its exact key length, and anything else falls through to kUnknown.
RecordKeyParts decode_table_record(const uint8_t* key, size_t length) {
  RecordKeyParts parts;
  parts.table = load_u32be(key);
  parts.type = key[kTableNumberLength];
  const uint8_t* rest = key + kTableNumberLength + 1;
  if (parts.type <= record_type::kLastKey) {
    parts.kind = RecordKind::kKey;
    return parts;
  }
  switch (parts.type) {
    case record_type::kData:
      // Example: a data key is 4 table bytes, 0xF3 and a 4-byte record number, 9 bytes in all; a
      // key of type 0xF3 with 8 or 10 bytes breaks out as kUnknown.
      if (length != kDataKeyLength) break;
      parts.kind = RecordKind::kData;
      parts.record = load_u32be(rest);
      return parts;
    case record_type::kCounter:
      if (length != kCounterKeyLength) break;
      parts.kind = RecordKind::kCounter;
      parts.index = rest[0];
      return parts;
    case record_type::kDefinition:
      if (length != kDefinitionKeyLength) break;
      parts.kind = RecordKind::kDefinition;
      parts.block = load_u16le(rest);
      return parts;
    case record_type::kLocale:
      if (length != kLocaleKeyLength || rest[0] != kLocaleIndex) break;
      parts.kind = RecordKind::kLocale;
      return parts;
    case record_type::kMemo:
      if (length != kMemoKeyLength) break;
      parts.kind = RecordKind::kMemo;
      parts.record = load_u32be(rest);
      // After the type byte, a memo key holds the record number at offset 5, the memo number at 9
      // and the big-endian sequence number at 10.
      parts.memo = rest[4];
      parts.sequence = load_u16be(rest + 5);
      return parts;
    default:
      break;
  }
  parts.kind = RecordKind::kUnknown;
  return parts;
}

}  // namespace

Bytes table_key_prefix(uint32_t table) {
  Bytes key;
  // Reserving the 12 bytes of the longest fixed key lets every builder append its fields without
  // growing the buffer again.
  key.reserve(kMemoKeyLength);
  append_u32be(key, table);
  return key;
}

Bytes typed_key_prefix(uint32_t table, uint8_t type) {
  Bytes key = table_key_prefix(table);
  key.push_back(type);
  return key;
}

Bytes data_record_key(uint32_t table, uint32_t record) {
  Bytes key = typed_key_prefix(table, record_type::kData);
  append_u32be(key, record);
  return key;
}

Bytes counter_record_key(uint32_t table, uint8_t index) {
  Bytes key = typed_key_prefix(table, record_type::kCounter);
  key.push_back(index);
  return key;
}

Bytes definition_record_key(uint32_t table, uint16_t block) {
  Bytes key = typed_key_prefix(table, record_type::kDefinition);
  append_u16le(key, block);
  return key;
}

Bytes locale_record_key(uint32_t table) {
  Bytes key = typed_key_prefix(table, record_type::kLocale);
  key.push_back(kLocaleIndex);
  return key;
}

Bytes memo_record_key(uint32_t table, uint32_t record, uint8_t memo, uint16_t sequence) {
  Bytes key(kMemoKeyLength);
  store_memo_record_key(key.data(), table, record, memo, sequence);
  return key;
}

void store_memo_record_key(uint8_t* out, uint32_t table, uint32_t record, uint8_t memo,
                           uint16_t sequence) {
  store_u32be(out, table);
  out[4] = record_type::kMemo;
  store_u32be(out + 5, record);
  out[9] = memo;
  store_u16be(out + 10, sequence);
}

Bytes memo_record_prefix(uint32_t table, uint32_t record) {
  Bytes key = typed_key_prefix(table, record_type::kMemo);
  append_u32be(key, record);
  return key;
}

Bytes table_name_record_key(std::string_view name) {
  Bytes key;
  key.reserve(1 + name.size());
  key.push_back(record_type::kTableName);
  key.insert(key.end(), name.begin(), name.end());
  return key;
}

bool table_name_fits(std::string_view name) {
  constexpr size_t kTableNumberLength = 4;
  // Counts the whole record: 1 type byte, the name, and the 4-byte table number stored as its
  // body. A name of kRecordLengthLimit minus 5 bytes reaches the limit exactly and does not fit.
  return 1 + name.size() + kTableNumberLength < kRecordLengthLimit;
}

Bytes transaction_link_key() { return Bytes{record_type::kTransactionLink}; }

Bytes counter_record_data(uint32_t count, uint32_t mark) {
  Bytes data;
  data.reserve(kCounterDataLength);
  // The body is count then mark, both little-endian, 8 bytes in all: count 1 with mark 0 gives 01
  // 00 00 00 00 00 00 00.
  append_u32le(data, count);
  append_u32le(data, mark);
  return data;
}

Bytes table_name_record_data(uint32_t table) { return table_key_prefix(table); }

Bytes locale_record_data(bool oem, const uint8_t* locale_block) {
  Bytes data;
  data.reserve(kLocaleDataLength);
  data.push_back(oem ? 1 : 0);
  data.insert(data.end(), locale_block, locale_block + kLocaleBlockLength);
  return data;
}

RecordKeyParts decode_record_key(const uint8_t* key, size_t length) {
  RecordKeyParts parts;
  if (length == 0) {
    parts.kind = RecordKind::kEmpty;
    return parts;
  }
  // The file-wide first bytes are tested before anything is read as a table number. The
  // transaction link counts only as the single byte, so 0xFF followed by more bytes decodes as
  // kUnknown.
  if (key[0] == record_type::kTransactionLink) {
    parts.kind = length == 1 ? RecordKind::kTransactionLink : RecordKind::kUnknown;
    return parts;
  }
  if (key[0] == record_type::kTableName) {
    parts.kind = RecordKind::kTableName;
    parts.name.assign(reinterpret_cast<const char*>(key) + 1, length - 1);
    return parts;
  }
  // A key of 1 to 4 bytes that is neither file-wide record has no type byte, so it keeps the
  // default kind kUnknown.
  if (length <= kTableNumberLength) return parts;
  return decode_table_record(key, length);
}

std::optional<CounterValues> decode_counter_data(const uint8_t* data, size_t length) {
  // Each body decoder accepts only the exact length its builder writes and gives none for any
  // other.
  if (length != kCounterDataLength) return std::nullopt;
  return CounterValues{load_u32le(data), load_u32le(data + 4)};
}

std::optional<uint32_t> decode_table_name_data(const uint8_t* data, size_t length) {
  if (length != kTableNumberLength) return std::nullopt;
  return load_u32be(data);
}

std::optional<bool> decode_locale_oem_flag(const uint8_t* data, size_t length) {
  if (length != kLocaleDataLength) return std::nullopt;
  return data[0] != 0;
}

}  // namespace tps
