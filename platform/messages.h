// Every text the door shows and every exit code it ends with, in one
// table. The door writes these; its tests and the manual's check read
// them from here (tests/e2e/messages.py parses this file, so keep each
// text one literal on its definition's line, and each list's lines one
// to a line).
//
// A line the door builds from pieces and values is given with its shape
// ("Built:"), where N stands for a number, NAME for a file name, NNN for
// a three-digit number and SSSS:OOOO for an address. In a piece, \2
// stands for a text and \1, \3, \4 and \5 for a number: \3 of two
// digits at least, \4 of three, \5 of four hexadecimal ones
// (platform/text.h: AppendFormat).
//
// Two messages are not here: the DOS entry (platform/dos/crt0.S) writes
// "Not enough memory" (exit 8) and "needs a 386" (exit 9) before any of
// the compiled code may run.
#pragma once
#include "platform/types.h"

enum : uint8_t {
    kExitDone = 0,             // also every refusal
    kExitVersionMismatch = 1,
    kExitFileReport = 2,       // a READ or WRITE report
    kExitCheckWouldRefuse = 7, // QUILMARK CHECK: END would refuse now
    kExitOldDos = 10,
    kExitUnknownKeyword = 11,  // a first argument that is no keyword
};

// Every run that gets past the DOS version, in light magenta.
inline constexpr char kBannerText[] = "Quillmark v1.2 - time spent in the featured door is given back";

// QUILMARK /? and QUILMARK HELP, under the banner in the normal colour:
// the keywords, then the environment variables the door reads; lines
// that each end with a NUL.
inline constexpr char kHelpText[] =
    "BEGIN  just before the featured door: writes the start time\0"
    "END    just after it: gives the caller the minutes since BEGIN\0"
    "CHECK  shows what END would do, and changes nothing\0"
    "REPORT sums the log per day and caller\0"
    "HELP   these lines (also /?)\0"
    "SLBBS=   BBS directory, if CONFIG.SL2 is not here\0"
    "QUILLOG= log file: a line each BEGIN and END\0"
    "QUILMAX= most minutes an END grants, 1 to 1440\0";

// A first argument that is none of the keywords, under the banner in
// light red, the word cut to kShownWordCapacity characters (door/door.h).
// Built: "Unknown keyword NAME: QUILMARK HELP lists the keywords"
inline constexpr char kUnknownKeywordText[] = "Unknown keyword \2: QUILMARK HELP lists the keywords";

// The refusals: the screen cleared, their lines, exit 0.
inline constexpr char kConfigMissingText[] = "The CONFIG.SL2 file could not be opened!";
inline constexpr char kUserMissingText[] = "The USER.SL2 file could not be opened!";
inline constexpr char kBeginFirstText[] = "You must call Quillmark with the BEGIN parameter before you call it";
inline constexpr char kBeginFirstText2[] = "with the END parameter.";
inline constexpr char kEventPendingText[] = "Sorry, time not granted due to an upcoming event.";
// END at a time of day earlier than the start time by less than 12 hours.
inline constexpr char kClockBehindText[] = "Sorry, time not granted: the clock is behind the start time.";
// END on a start time dated a day or more ago, or later than today.
inline constexpr char kStaleStartText[] = "Sorry, time not granted: the start time is out of date.";

inline constexpr char kVersionMismatchText[] = "Version mismatch -- Please run CONFIG program";
inline constexpr char kOldDosText[] = "QUILMARK needs DOS 3.1 or later.";

// Built: "READ Error N on file NAME"
// Built: "WRITE Error N on file NAME"
inline constexpr char kReadErrorText[] = "READ Error \1 on file \2";
inline constexpr char kWriteErrorText[] = "WRITE Error \1 on file \2";

// Built: "I/O Error Code = N"
inline constexpr char kIoErrorCodeText[] = "I/O Error Code = \1";

// After "I/O Error Code = 4", and after "I/O Error Code = 100": lines
// that each end with a NUL, followed by an empty line on screen.
inline constexpr char kAdviceForNoHandles[] =
    "This error may be due to lack of file handles. Increase the FILES= statement\0"
    "in your CONFIG.SYS file, reboot your system and try again.\0";
inline constexpr char kAdviceForCorruptFile[] =
    "This error usually indicates that a data file is corrupt. If the error occured\0"
    "on a message subboard or file area, use the CONFIG program to repair the area.\0"
    "If it occured on the User or Alias file, run User/Balance. If you cannot\0"
    "resolve the problem, try restoring the affected files from your last backup.\0";

// On standard output, and the exit code is the error number.
// Built: "Runtime error NNN at SSSS:OOOO."
inline constexpr char kRuntimeErrorText[] = "Runtime error \4 at \5:\5.\r\n";

// QUILMARK CHECK: END's steps, each one's facts on a line as END reads
// them, nothing written; END's refusal comes under "END now:" in its
// own colours without clearing the screen (exit kExitCheckWouldRefuse).
// Every name a step opens is shown as END builds it.
// Built: "CONFIG.SL2 looked for as NAME"
// Built: "CONFIG.SL2 looked for as NAME, then NAME"
// Built: "CONFIG.SL2 read: node N, data NAME"
// Built: "Caller's record N, time N, event flag N, multitasker N, delay method N"
// Built: "Files .\NAME, NAME, NAME"
// Built: "NAME holds N N, time now N:N:N"
// Built: "SLBBS not used: longer than 60 characters"
// Built: "Start date N-N-N"
// Built: "Start time without a date: an older Quillmark's, the 12-hour rule"
// Built: "Start time used up by END on N-N-N at N:N"
// Built: "Unfinished grant N, record N, config N>N, user N>N: END finishes it"
// Built: "USER.SL2 record size N, records N, caller's time N, ALIAS.SL2 read"
// Built: "USER.SL2 record size N, records N, caller's time none, no ALIAS.SL2"
// Built: "END now: grants N minute"
// Built: "END now: grants N minutes"
// Built: "END now: grants N of N minutes"
// Built: "END now: grants N minutes; QUILMAX NAME ignored"
inline constexpr char kCheckLookedForText[] = "CONFIG.SL2 looked for as \2";
inline constexpr char kCheckThenText[] = ", then \2";
inline constexpr char kCheckSlbbsTooLongText[] = "SLBBS not used: longer than 60 characters";
inline constexpr char kCheckConfigText[] = "CONFIG.SL2 read: node \1, data \2";
inline constexpr char kCheckCallerText[] = "Caller's record \1, time \1, event flag \1, multitasker \1, delay method \1";
inline constexpr char kCheckFilesText[] = "Files .\\\2, \2, \2";
inline constexpr char kCheckStartText[] = "\2 holds \1 \1, time now \3:\3:\3";
// Under it, the start time's date, and whether it was used up or a grant
// that a power cut left unfinished waits in it (END finishes that first).
inline constexpr char kCheckDatedText[] = "Start date \1-\3-\3";
inline constexpr char kCheckUndatedText[] = "Start time without a date: an older Quillmark's, the 12-hour rule";
inline constexpr char kCheckUsedText[] = "Start time used up by END on \1-\3-\3 at \3:\3";
inline constexpr char kCheckUnfinishedText[] = "Unfinished grant \1, record \1, config \1>\1, user \1>\1: END finishes it";
inline constexpr char kCheckUserText[] = "USER.SL2 record size \1, records \1, caller's time ";
inline constexpr char kCheckUserWordText[] = "\1, ";
inline constexpr char kCheckNoUserWordText[] = "none, ";
inline constexpr char kCheckAliasReadText[] = "ALIAS.SL2 read";
inline constexpr char kCheckNoAliasText[] = "no ALIAS.SL2";
inline constexpr char kCheckEndNowText[] = "END now:";
inline constexpr char kCheckGrantsText[] = "END now: grants \1";
inline constexpr char kCheckMinuteText[] = " minute";
inline constexpr char kCheckMinutesText[] = " minutes";

// The sysop's log (QUILLOG): one line a BEGIN or END, in the file, and the
// screen's line when it could not be written (the run is otherwise as
// without the log). NAME after "exit N:" stands for the first line the
// run showed after the banner; NAME after "on" for the file; the word
// after the node is the keyword, or the word given for one (node 0: the
// run read no CONFIG.SL2). "of N" are the minutes since BEGIN where
// QUILMAX allowed fewer; "user none" a USER.SL2 record too short to hold
// the caller's time word.
// Built: "N-N-N N:N:N node N BEGIN done"
// Built: "N-N-N N:N:N node N END granted N record N config N>N user N>N"
// Built: "N-N-N N:N:N node N END granted N of N record N config N>N user N>N"
// Built: "N-N-N N:N:N node N END granted N record N config N>N user none"
// Built: "N-N-N N:N:N node N END granted N record N config N>N user N>N; QUILMAX NAME ignored"
// Built: "N-N-N N:N:N node N END completed N record N config N>N user N>N"
// Built: "N-N-N N:N:N node N END exit N: NAME"
// Built: "NAME I/O error N"
// Built: "N-N-N N:N:N node N END runtime error N on NAME"
// Built: "N-N-N N:N:N node N NAME exit N: NAME"
// Built: "QUILLOG line not written to NAME, error N"
inline constexpr char kLogStartText[] = "\3-\3-\3 \3:\3:\3 node \1 \2";
inline constexpr char kLogDoneText[] = " done";
inline constexpr char kLogGrantedText[] = " granted \1";
// An earlier END's grant that a power cut left unfinished, finished now.
inline constexpr char kLogCompletedText[] = " completed \1";
inline constexpr char kLogOfText[] = " of \1";
inline constexpr char kLogRecordText[] = " record \1 config \1>\1 user ";
inline constexpr char kLogUserWordText[] = "\1>\1";
inline constexpr char kLogNoUserWordText[] = "none";
// In the log and in CHECK's last line.
inline constexpr char kCapIgnoredText[] = "; QUILMAX \2 ignored";
inline constexpr char kLogExitText[] = " exit \1: \2";
inline constexpr char kLogIoErrorText[] = " I/O error \1";
inline constexpr char kLogRuntimeErrorText[] = " runtime error \1";
inline constexpr char kLogOnFileText[] = " on \2";
inline constexpr char kLogNotWrittenText[] = "QUILLOG line not written to \2, error \1";

// QUILMARK REPORT: QUILLOG's file summed a day at a time, in the normal
// colour: a line for each caller record with its grants and the minutes
// they gave, then a line for each kind of refusal or error (the log's
// words from "exit" or "runtime error" on, cut) with how many times it
// came; last, how many lines could not be read.
// Built: "NAME record N grants N minutes N"
// Built: "NAME times N NAME"
// Built: "Lines not read: N"
// Built: "The log NAME could not be read, error N"
inline constexpr char kReportGrantsText[] = "\2 record \1 grants \1 minutes \1";
inline constexpr char kReportKindText[] = "\2 times \1 \2";
inline constexpr char kReportUnreadText[] = "Lines not read: \1";
inline constexpr char kReportNotReadText[] = "The log \2 could not be read, error \1";

// REPORT where QUILLOG is unset, empty or NUL.
inline constexpr char kReportNoLogText[] = "QUILLOG names no log file.";
