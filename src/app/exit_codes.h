#pragma once
// The program's exit codes, as a deployment tool reads them. Tools read some codes by convention
// (0 success; 3010 and 1641 success with a restart; 1618 another setup is running, try later; 1707
// success): our failure classes stay clear of those, so that no failure reads as success or as "retry";
// 1618 is used for exactly its meaning.
//
// One run, one code, taken from the run record (app::ExitCodeOf). When more than one thing went wrong,
// the first line of this order that applies gives the code (the log's outcome line names all of them):
//   20 / 1618 / 1     the run never got going (command line, second copy, an unexpected error)
//   0                 an interactive run: the user closed the wizard, whatever the steps did
//   24, 25            the unattended run stopped before its end
//   23                the Java step failed
//   22                the data step or the login step failed, also after a failed component
//   21                a component failed, the run went on to its end
//   0                 everything went through
namespace app::exit_code {

inline constexpr int kSuccess = 0;             // the wizard was closed, or the unattended run reached the last page
                                               // with every component installed and the data step done
inline constexpr int kUnexpected = 1;          // unexpected error: an exception reached the top of the program, its
                                               // window could not be made, or it crashed (app/crash_guard.h)
inline constexpr int kBadCommandLine = 20;     // an unknown switch, /log= given twice, a bad /answers=, /quiet without
                                               // answers, an answer file that was refused, a program folder on the
                                               // network, or an unattended run without administrator rights
                                               // (nothing was started). Not for a /log= path that is refused (a
                                               // link, a device, a folder that cannot be made): that run goes on,
                                               // logging at the default place (%TEMP%) with the refusal as its
                                               // first line
inline constexpr int kComponentFailed = 21;    // the run reached its end, but a component reported failure, gave no
                                               // answer within its time limit or could not be started
inline constexpr int kDatabaseFailed = 22;     // the data step failed: no connection, the attach or restore failed,
                                               // the backup was unreadable; or the login step failed or was left out
                                               // (no Login/Password in VelmoraSetup.ini)
inline constexpr int kJavaFailed = 23;         // no Java folder and the Java step failed or was not allowed
                                               // ([Kurulum] JavaIndir=Hayır), or Java did not appear after its installer
inline constexpr int kExistingData = 24;       // stopped: a new main installation would overwrite data at the target
inline constexpr int kStopped = 25;            // stopped before the end for another reason: no drive with enough free
                                               // space, an error the run cannot pass, or the window was closed
inline constexpr int kAnotherSetupRunning = 1618;  // another copy of the program runs on this PC; nothing was started

}  // namespace app::exit_code
