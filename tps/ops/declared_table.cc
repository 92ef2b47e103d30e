#include "tps/ops/declared_table.h"

#include <utility>

#include "tps/ops/control_block.h"
#include "tps/ops/engine_call.h"

namespace tps {

void clear_memo_buffer(const MemoDeclaration& memo, MemoBuffers& buffers, size_t i) {
  if (memo.is_blob()) {
    buffers[i].clear();
  } else {
    buffers.begin_text(i, memo.size);
    buffers.end_text(i, 0);
  }
}

DeclaredTable::DeclaredTable(TableDeclaration declared) : declaration(std::move(declared)) {
  record.assign(declaration.record_length, 0);
  memos.resize(declaration.memos.size());
  for (size_t i = 0; i < memos.size(); ++i) clear_memo_buffer(declaration.memos[i], memos, i);
}

DeclaredTable::~DeclaredTable() {
  // An open table gives its use of the file back before it goes away.
  if (control) engine_call(op::kDestroy, *this);
}

}  // namespace tps
