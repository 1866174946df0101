// A page control: tabbed pages (QTabWidget) whose tabs can be given a fixed
// height and width, so that windows scale their designed tab sizes with the
// screen.
#pragma once

#include <QTabWidget>

namespace ostrel {

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    // Pixels of every tab; 0 (the default) sizes the tabs to their captions.
    int TabHeight() const;
    void SetTabHeight(int pixels);
    int TabWidth() const;
    void SetTabWidth(int pixels);

private:
    void Relayout();
};

}  // namespace ostrel
