#pragma once
// Rows of the text table for what the cycle and the IO board link tell the
// operator (the blocks 600-699, 1500-1524 and 1700-1719 of "lanstr-added.tsv").
namespace cycletext {
constexpr int kBoardPortFailed = 600;  // %1 port, %2 its cause (systemcause)
constexpr int kBoardPortHeld = 2104;   // %1 port, %2 the process holding it (or kUnknownProcess)
constexpr int kUnknownProcess = 2102;  // a process the kernel does not name
constexpr int kBoardSilent = 601;      // %1 port
constexpr int kBoardAnswersAgain = 602; // %1 port
constexpr int kBoardNotAnswering = 603; // the title bar while the board is silent
constexpr int kNoFreshFrame = 604;     // %1 camera number, %2 milliseconds waited
constexpr int kCountersNotSaved = 1500;
constexpr int kSamplingNotReleased = 1501;
constexpr int kCameraCountRestart = 1502;
constexpr int kCameraCountRestartFailed = 1503;
constexpr int kRegionCheckRefused = 1700;
// Raw frames and the judgement's own work off the GUI thread (1720-1729).
constexpr int kRawFrameNotSaved = 1720;   // %1 the error
constexpr int kRawFramesSkipped = 1721;
constexpr int kJudgementFailed = 1722;    // %1 camera, %2 step, %3 what failed
constexpr int kJudgementNoAnswer = 1723;  // %1 seconds: what failed, when a judgement did not answer
constexpr int kJudgementFailedReason = 1724; // under the camera's NG: %1 what failed
constexpr int kStepWithoutVerdict = 1725;    // %1 step, %2 why (the rows below)
constexpr int kWhyCameraChanged = 1726;      // %1 camera
constexpr int kWhyRestore = 1727;
constexpr int kWhySampling = 1728;
constexpr int kRawFramesDroppedAtExit = 1911; // %1 how many
// Leaving (1914-1916): counts or templates not written within the bound,
// the end by a signal or with the display.
constexpr int kFilesNotWrittenAtExit = 1914;
constexpr int kEndedBySignal = 1915; // %1 the signal's name
constexpr int kEndedWithDisplay = 1916;
constexpr int kResultImageNotSaved = 1913; // %1 the image, or why a pass failed
constexpr int kResultImageNotMade = 2053;  // %1 camera, %2 step, %3 NG or OK, %4 why (systemcause)
// A restart is under way: detection stays stopped until the process ends (1990-2009).
constexpr int kRestartUnderWay = 1990;
// Verdict outputs, snapshots, fresh frames, camera recovery (1870-1889).
constexpr int kSnapshotWhileStopped = 1870;
constexpr int kClampHeldAfterRecovery = 1871; // the title bar after a camera recovery while detecting
// The start's hold of the clamp and the demonstration's outputs (2010-2029).
constexpr int kClampHeldSinceStart = 2010;       // journaled once by a start that holds the clamp
constexpr int kClampHeldSinceStartStatus = 2011; // the status rows until the start's first verdict
constexpr int kDemonstrationOutputsHeld = 2012;  // the title bar without a camera back-end
// After an end without leaving the start holds the ejector too (2160-2179).
constexpr int kClampAndEjectorHeldSinceStart = 2162;       // journaled once by such a start
constexpr int kClampAndEjectorHeldSinceStartStatus = 2163; // the status rows until its first verdict
constexpr int kEjectorHeldSinceStartStatus = 2164;         // the same once the operator's start freed the clamp
// A panel's removal of what a trial laid for the demonstration.
constexpr int kDemonstrationRemoved = 2014;    // %1 steps emptied, %2 templates, %3 which (kStepList), %4 which kept
constexpr int kDemonstrationEmptied = 2024;    // the box: %1 which steps emptied, %2 which kept (kStepList)
constexpr int kDemonstrationStep = 2025;       // %1 camera, %2 step: the first of a list
constexpr int kDemonstrationNextStep = 2026;   // the same, each after the first (with its separator)
constexpr int kDemonstrationNoStep = 2027;     // the list when it is empty
constexpr int kDemonstrationNotRemoved = 2015; // %1 the cause (systemcause)
} // namespace cycletext
