#pragma once
// The top panel's read-outs whose text changes with every record (the maxima, the
// compensation): set so that a new text costs the label's repaint alone.
#include <QString>

class QLabel;

namespace chart
{

// Shows `text` on a read-out of fixed size: a new text repaints the label alone and never lays
// the window out again. A longer text widens it (once) rather than being cut; an unchanged
// text costs nothing.
void setReadout(QLabel *label, const QString &text);

} // namespace chart
