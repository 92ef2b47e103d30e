#include "tps/key/key_maintenance.h"

#include <optional>
#include <vector>

#include "tps/errors/errors.h"
#include "tps/key/key_search.h"

namespace tps {
namespace {

std::optional<KeyRecord> entry_for(const TableKeys& table, const KeyDescriptor& key, const uint8_t* record,
                                   uint32_t record_number) {
  if (record == nullptr || is_blank_for_opt(key, record)) return std::nullopt;
  return make_key_record(table.table_number, key, table.collation, record, record_number);
}

bool same_key_part(const std::optional<KeyRecord>& old_entry,
                   const std::optional<KeyRecord>& new_entry) {
  return old_entry && new_entry && old_entry->same_key_part(*new_entry);
}

// Lowers the out-of-date mark of a key that is not kept entry by entry,
// unless the record leaves its entry as it was. A mark already at or below
// the record covers it: then its entries are not even built (an APPEND run
// marks the key at its first record).
void lower_mark(const TableKeys& table, const KeyDescriptor& key, const uint8_t* new_record,
                const uint8_t* old_record, uint32_t record_number) {
  uint32_t mark = table.counters.mark(key.number);
  if (mark != 0 && record_number >= mark) return;
  if (same_key_part(entry_for(table, key, old_record, record_number),
                    entry_for(table, key, new_record, record_number)))
    return;
  table.counters.set_mark(key.number, record_number, true);
}

// What one write did to one key: the entry it put in and the one it took
// out, so that a write refused by a later key can take back exactly that.
struct KeyChange {
  bool duplicate = false;  // refused: another record holds the new value
  std::optional<KeyRecord> inserted;
  std::optional<KeyRecord> removed;
};

KeyChange update_key(const TableKeys& table, const KeyDescriptor& key, const uint8_t* new_record,
                     const uint8_t* old_record, uint32_t record_number, bool append) {
  KeyChange change;
  if (key.is_dynamic()) return change;
  if (key.is_index() || append) {
    lower_mark(table, key, new_record, old_record, record_number);
    return change;
  }
  std::optional<KeyRecord> old_entry = entry_for(table, key, old_record, record_number);
  std::optional<KeyRecord> new_entry = entry_for(table, key, new_record, record_number);
  if (same_key_part(old_entry, new_entry)) return change;

  KeyStore store{table.tree, table.table_number, key};
  if (new_entry) {
    std::optional<KeyRecord> present = insert_unless_present(store, *new_entry);
    // Only another record's entry is a duplicate. The record's own entry
    // (a DUP key's entry is always its own) is already where it belongs.
    if (present && present->record_number() != record_number) {
      change.duplicate = true;
      return change;
    }
    if (!present) change.inserted = std::move(new_entry);
  }
  if (old_entry) {
    std::optional<KeyRecord> stored = exact_entry(store, *old_entry);
    // An entry of the old value that belongs to another record stays.
    if (stored && stored->record_number() == record_number) {
      table.tree.remove(stored->data(), stored->key_length);
      change.removed = std::move(stored);
    }
  }
  if (change.inserted.has_value() != change.removed.has_value())
    table.counters.add_count(key.number, change.inserted ? 1 : -1);
  return change;
}

// Takes back what update_key did to one key. A mark it lowered stays
// lowered: it only says that entries may be missing.
void undo(const TableKeys& table, const KeyDescriptor& key, const KeyChange& change) {
  if (change.inserted) table.tree.remove(change.inserted->data(), change.inserted->key_length);
  if (change.removed)
    table.tree.insert(change.removed->data(), static_cast<uint16_t>(change.removed->length()),
                      static_cast<uint16_t>(change.removed->key_length));
  if (change.inserted.has_value() != change.removed.has_value())
    table.counters.add_count(key.number, change.inserted ? -1 : 1);
}

}  // namespace

int maintain_keys(const TableKeys& table, const uint8_t* new_record, const uint8_t* old_record,
                  uint32_t record_number, bool append) {
  // Kept from write to write on the thread, so that a write allocates
  // nothing here once the thread has seen its widest table.
  thread_local std::vector<KeyChange> changes;
  changes.clear();
  for (size_t k = 0; k < table.keys.size(); ++k) {
    KeyChange change =
        update_key(table, table.keys[k], new_record, old_record, record_number, append);
    if (!change.duplicate) {
      changes.push_back(std::move(change));
      continue;
    }
    // Put back the keys already changed, entry for entry. Running the same
    // update the other way round would not do: where the old value's entry
    // belongs to another record (a key out of date since an APPEND), it
    // would meet that entry as a duplicate and leave the new one in.
    for (size_t done = changes.size(); done-- > 0;) undo(table, table.keys[done], changes[done]);
    return error::kCreatesDuplicateKey;
  }
  return error::kNone;
}

}  // namespace tps
