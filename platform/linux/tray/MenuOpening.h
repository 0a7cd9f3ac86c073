#pragma once
// When the host-drawn menu counts as open, and when its closing is reported. Hosts differ in
// what they say: some send `opened` and `closed` for the root, xfce4-panel only asks
// AboutToShow(Group) and never reports a dismissal. So an opening is any of those or a choice,
// and its closing is reported once: at the root's `closed`, or just before the first choice,
// since a choice closes the menu. A dismissal no host reports raises nothing.

#include <utility>

namespace kestrune::platform::linuxdesktop {

class MenuOpening {
public:
    // AboutToShow or `opened` of the root; again while open changes nothing.
    void opened() { open_ = true; }
    // The root's `closed`: true when it reports the closing.
    bool closed() { return std::exchange(open_, false); }
    // An item was chosen. Its closing is always reported first: a choice without an opening
    // seen still closed what the host showed, and a later `closed` reports nothing.
    void chosen() { open_ = false; }
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace kestrune::platform::linuxdesktop
