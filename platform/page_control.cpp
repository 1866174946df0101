#include "platform/page_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTabBar>

namespace ostrel {

namespace {

// Tabs of a fixed height and width where those are given.
class TFixedTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    int height_ = 0;  // 0: by the caption
    int width_ = 0;   // 0: by the caption

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        if (height_ > 0) size.setHeight(height_);
        if (width_ > 0) size.setWidth(width_);
        return size;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new TFixedTabBar(this)); }

int TPageControl::TabHeight() const { return static_cast<const TFixedTabBar*>(tabBar())->height_; }

void TPageControl::SetTabHeight(int pixels) {
    static_cast<TFixedTabBar*>(tabBar())->height_ = pixels;
    Relayout();
}

int TPageControl::TabWidth() const { return static_cast<const TFixedTabBar*>(tabBar())->width_; }

void TPageControl::SetTabWidth(int pixels) {
    static_cast<TFixedTabBar*>(tabBar())->width_ = pixels;
    Relayout();
}

void TPageControl::Relayout() {
    // The tab bar measures its tabs again, and the pages go below them.
    tabBar()->setIconSize(tabBar()->iconSize());
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

}  // namespace ostrel
