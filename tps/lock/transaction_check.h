// The transaction check of log recovery: whether the logged state of a data
// file belongs to a multi-file commit that never reached its commit point.
#pragma once

#include "tps/page/file_object.h"

namespace tps {

// Reads the logged state's transaction link record and asks the TCF it
// names (the placeholder path stands for the data file's own directory
// TCF), opened read-only, deny-none: pending (discard the log) while the
// transaction number is there, committed (replay) once it is gone or when
// there is no link record. A TCF that cannot be opened, or a link record
// too short to name a number, counts as pending; one whose open is still
// refused after a wait, or a read that fails, leaves it undecided (the log
// stays).
// REQUIRES: called from log recovery, with the logged state readable.
FileObject::LoggedTransaction logged_transaction(FileObject& file);

// Makes log recovery use logged_transaction(). Done for every program that
// opens files (see station_locks.cc); calling it again does no harm.
void install_transaction_check();

}  // namespace tps
