// Framing of the records of a page body.
//
// Each record is written as a flag byte, then its length L (u16) when flag
// bit 0x80 is set, its key length K (u16) when bit 0x40 is set, then bytes
// n..L of the record, where n = flag & 0x3F leading bytes are shared with the
// previous record of the page. Bit 0x80/0x40 is set on the first record of a
// page and whenever L/K differs from the previous record's; n is the common
// prefix of the two whole records capped at min(63, L, previous L).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tps/tree/record_tree.h"

namespace tps {

// Writes the framed records of `tree`, in key order, into `out` from offset
// `at` and returns the offset past the last one. `out` is made to hold
// `expected_size` bytes from `at` up front (the page's estimate gives a
// bound) and grows beyond that when needed, but is never cut: a buffer
// reused from page to page keeps its size, and nothing is cleared for the
// bytes about to be written. What lies past the returned offset is not
// part of the encoding.
size_t encode_records(const RecordTree& tree, std::vector<uint8_t>& out, size_t at,
                      size_t expected_size = 0);

// Decodes `count` framed records from body[0..length) into new nodes, in
// order. Returns the number of body bytes used. Malformed framing raises
// fault 1602; on a fault no node is leaked.
size_t decode_records(const uint8_t* body, size_t length, uint32_t count,
                      std::vector<RecordNode*>& out);

}  // namespace tps
