#pragma once
// The busy window `TANIForm`: a small always-on-top window with a looping picture of a file
// being copied, shown while a series is written to disk. It blocks nothing and has no
// buttons. UI thread only.
#include <QTimer>
#include <QWidget>
#include <functional>

namespace dialogs
{

// The animation control `Player`: draws one of the standard animations frame by frame on a
// timer of the UI thread. Every number 1 to 8 plays the copying file (the system uses 5).
class BusyPlayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FrameCount = 16;
    static constexpr int FrameMs = 70;

    explicit BusyPlayer(QWidget *parent = nullptr);

    // Loads animation n; false (nothing loaded) outside 1..8.
    bool open(int n);
    bool isLoaded() const { return animation_ != 0; }
    void play(); // from the first frame to the last, repeating without end
    void stop();
    void rewind()
    {
        frame_ = 0;
        update();
    }
    bool isPlaying() const { return timer_.isActive(); }
    int frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QTimer timer_;
    int animation_ = 0;
    int frame_ = 0;
};

class TANIForm : public QWidget
{
    Q_OBJECT
public:
    explicit TANIForm(QWidget *parent = nullptr);
    BusyPlayer *player() const { return Player; }

private:
    BusyPlayer *Player = nullptr;
};

// Created at module start, before the main window; ShowBusy creates it if it is missing.
TANIForm *CreateBusyForm();
TANIForm *BusyForm(); // nullptr before the first creation
void DestroyBusyForm();

// Shows the window titled `title` playing animation n in a loop; returns once the window
// and its first frame are painted. From 9 on only the title changes (no animation).
void ShowBusy(const QString &title, int n);
void HideBusy();

// Runs `job` on a thread of its own with the busy window shown and returns when it has ended.
// Meanwhile the UI thread handles its events (keys, the panel line, the message window), so
// whatever the caller must keep from starting while the job runs, it has to refuse itself.
// `job` touches no widget.
void RunWhileBusy(const QString &title, int n, const std::function<void()> &job);

} // namespace dialogs
