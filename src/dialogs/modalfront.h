#pragma once
// Every modal window of the program comes up above all of the program's windows and takes the
// keyboard. The X-Y-T view and the tool windows stay on top of the others; a modal dialog left
// below one of them blocks every click while nothing on screen says why. One application-wide
// filter sees each modal window as it is shown, whoever opens it (our questions and editors,
// Qt's file and colour dialogs, message boxes), puts it into the same stay-on-top layer, and
// raises and activates it once it is mapped.
class QWidget;

namespace dialogs
{

// Installs the filter on the application (UI thread, once a QApplication exists; a second call
// does nothing).
void InstallModalFront();
// What the filter does to `w` as it is shown (a no-op for a window that is not modal).
void BringModalToFront(QWidget *w);

} // namespace dialogs
