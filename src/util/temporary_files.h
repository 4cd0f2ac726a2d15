// The temporary files of a run, known to the handler of the signals that
// end it, so that an interrupted run leaves no file under a temporary name.
#pragma once

namespace tessik {

// Notes `path` as a temporary file of the run before the file is made;
// the handle to give to forget_temporary, or -1 when the name cannot be
// noted (longer than a path may be, or every slot taken: the file is then
// made all the same, and only an interrupted run would leave it behind).
int note_temporary(const char* path);

// The temporary file of `handle` is gone or has taken its final name.
void forget_temporary(int handle);

// An interruption of the run (SIGINT, SIGTERM, SIGHUP; Ctrl+C on Windows)
// removes every noted temporary file and then ends the run as it would
// have; a signal the run was started with ignored (as nohup does) stays
// ignored.
void remove_temporaries_on_interruption();

}  // namespace tessik
