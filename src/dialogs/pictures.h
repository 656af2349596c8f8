#pragma once
// The pictures of the message window and the dialogs, drawn once by the program itself.
#include <QIcon>
#include <QPixmap>

namespace dialogs
{

inline constexpr int PictureWidth = 48;
inline constexpr int PictureHeight = 64;

// Index into the message window's picture list.
enum class Picture { RaisedHand = 0, Exclamation = 1 };

QPixmap RaisedHandPicture();  // red stop hand, errors and warnings
QPixmap ExclamationPicture(); // yellow exclamation mark, notices
QPixmap PictureFor(Picture p);

// Small button pictures: a green tick for the accepting button, a red cross for cancel.
QIcon AcceptButtonIcon();
QIcon CancelButtonIcon();

} // namespace dialogs
