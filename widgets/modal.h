#pragma once
// Every modal run of the kit (message boxes, keyboards, password box) goes
// through runModal, so that tests and scripted runs can answer dialogs
// without a person. By default it is QDialog::exec.
#include <functional>

class QDialog;

using ModalRunner = std::function<int(QDialog&)>;

// Replaces the runner; an empty function restores exec. Returns the old one.
ModalRunner setModalRunner(ModalRunner runner);
int runModal(QDialog& dialog);
// Kit dialogs open now (runs of runModal not yet returned).
int openModals();

// One box at a time for what the program says by itself (a warning from
// another thread, a question of the start-up): the box runs at once when no
// kit dialog is open, none waits before it and boxes are not held; else it
// waits, in the order asked, and runs from the event loop once the last
// dialog closed. A box opened meanwhile by the operator's own touch is not
// held back.
void runInTurn(std::function<void()> box);
// While held (the start-up, until the main window is on the screen), every
// box asked for in turn waits; releasing shows them in order.
void holdBoxesInTurn(bool held);
bool boxesInTurnHeld();
// Boxes waiting for their turn.
int boxesWaiting();
