// Named moments at which the test build can end the program the hardest way: with
// ORVI_TEST_KILL_AT=<name> in its environment, the program sends itself SIGKILL when it reaches
// the moment of that name, as a crash or a killed session would cut it there, so a test can start
// it again and see what that moment leaves on disk. With ORVI_TEST_KILL_GATE naming a FIFO as
// well, the program first waits at that gate (as `hold_at_test_gate`), so the test chooses when
// the kill lands: once what the run saves in the background (its job's row) is on disk, as it is
// when a crash comes later than the test's machine reaches the moment. Outside the test build
// nothing is looked at.
// The moments:
//   "game-started"        the game's process runs and its launch folder is in place
//   "end-published"       a game's end has just been told to the page
//   "update-node-pending" a pack update has removed its marker, its timeline node not yet written
//   "pack-entry-staged"   a pack import has written an entry's temporary file, not yet renamed
//   "update-file-copying" a pack update copying a file into an instance on another disk has its
//                         temporary file open beside the target
//   "import-moved-in"     a pack import's instance is in place, its job not yet ended
//   "install-placed"      a content install's files are in place, its job not yet ended
//   "switch-node-pending" a version switch has saved its record, its timeline node not yet written
//   "restore-swapped"     a world restore's second rename stood, nothing of its end recorded
//   "restore-recorded"    a world restore's world is back and its backup's entry updated
//   "restore-ended"       the same restore's job has ended, the old world's removal not begun
//   "restore-cleaned"     a restore's work folders are set aside, its marker not yet gone
//   "restore-putting-back" a recovery that must copy the old world back has noted so in the
//                         marker, the copy not begun
//   "export-written"      a pack export's archive is in place, its job not yet ended
//   "natives-entry-writing" a version's natives are being unpacked: an entry's temporary file is
//                         open beside its target, partly written
//   "legacy-asset-copied" a legacy asset's copy is whole in its temporary file, not yet renamed
//   "folder-copy-partway" a folder move that must copy (fs/stage.h) has copied its first file
//                         (the gate ORVI_TEST_COPY_GATE holds it there without a kill)
//   "folder-move-noted"   its copy is whole and its source's removal noted, not yet renamed in
//   "folder-move-in-place" its copy is renamed into place, the source not yet removed
//   "folder-move-source-partway" the source's removal is under way
//   "folder-move-source-further" the source's removal has passed a hundred entries
//   "folder-move-source-gone" the source is gone, its caller's last steps not begun, its mark there
//   "folder-move-settled-in" the caller's last steps are done, the move's token and mark there
//   "folder-move-token-gone" the token in the moved folder is gone, the mark not yet
//   "folder-move-settled" the caller's last steps are done and the mark gone
//   "earlier-data-set-aside" the retried data move has set a failed start's folder aside, the
//                         earlier folder not yet moved in
//   "earlier-data-moved-over" the retried data move stood, the set-aside folder not yet removed
//   "old-instance-finishing" the old-layout migration's last steps are partway (the loader's
//                         version file put back, the old version's files not yet removed)
//   "foreign-imported"    another launcher's instance is in place, its game files not yet fetched
//   "world-level-file-in" an incoming world's first level file is in, the next not yet
//   "drop-file-copied"    a dropped data pack or schematic is copied whole under its incoming
//                         name, not yet renamed to its own
//   "world-named"         an incoming world has its name, its own-work record not yet settled
//   "job-ending:<kind>"   a job of that kind (its key up to the first ':', "instance-create",
//                         "instance-copy", "instance-upgrade", "modpack-update", ...) ends
//                         succeeded: its work is done, its end not yet saved
//
// And gates at which the test build can hold the program: `hold_at_test_gate` with the name of an
// environment variable that names a FIFO opens it for reading, so it waits until the test opens it
// for writing. `hold_at_test_gate_until_closed` waits there the same way, then on until the test
// closes its writing end, so the test looks at the program while it is held there
// ("ORVI_TEST_HOLD_PACK_CLEANUP": a pack job that succeeded, its end saved, its work folder not
// yet removed).
// And steps the test build can slow down, as a loaded disk would: `pause_at_test_step` with the
// name of an environment variable that holds whole milliseconds (1 to 1000) waits that long at
// each call ("ORVI_TEST_OWN_WORK_RECORD_PAUSE_MS": each record of the start's own-work pass;
// "ORVI_TEST_PACK_UNDO_PAUSE_MS": each file a pack update's undo brings back;
// "ORVI_TEST_PACK_PLACE_PAUSE_MS": each file a pack update places).
// Outside the test build nothing is looked at.
#pragma once

#include <string_view>

namespace launcher_core {

void kill_point(std::string_view moment);
void hold_at_test_gate(const char* gate_variable);
void hold_at_test_gate_until_closed(const char* gate_variable);
void pause_at_test_step(const char* pause_variable);

}  // namespace launcher_core
