#pragma once
// Rows of the text table for the trainings and the other work off the GUI
// thread (the block 1850-1869 of "lanstr-added.tsv").
namespace trainingtext {
constexpr int kBackgroundFailed = 1850; // %1 the cause (systemcause) of what the work ended with
constexpr int kTrainingFailed = 1851;   // %1 camera, %2 step, %3 the cause (systemcause)
constexpr int kUpdateFailed = 1852;     // %1 camera, %2 step, %3 the cause (systemcause)
} // namespace trainingtext
