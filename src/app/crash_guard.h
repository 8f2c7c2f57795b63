#pragma once
// The program's last edge. Whatever ends it unplanned ends it one way: an access violation on any
// thread, an exception that nothing caught, abort(). The record takes an unexpected stop with the
// reason, the log gets the reason and the outcome line, and the process ends at once with exit code 1.
// Nothing is shown: neither Windows' crash report nor the runtime's "abnormal program termination"
// box. A quiet run has nobody to click them away, and the log says what happened.
namespace app {

struct RunRecord;

// Installs the guards for the whole process. The record's outcome line ends the log; a later call
// moves the guard to another record. A record of an unattended run also turns off Windows' own boxes
// for this process and what it starts: the crash report and the "no disk in the drive" kind.
void GuardTheRun(RunRecord* record);

}  // namespace app
