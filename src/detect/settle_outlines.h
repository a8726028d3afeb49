// The outline a shaped panel is cut along, settled against the other panels of its page.
//
// A panel's shape is the outline of its own art, but its rectangle may hold more: a neighbour's art
// where the boxes of slanted panels overlap, and ink that no panel claims (a caption or a figure too
// small to be a panel of its own or lying inside a larger box, art bleeding off the page beside an
// open frame). Cutting the neighbour's art away is what the shape is for; cutting the unclaimed ink
// away loses it from the output, since no other panel shows it either.
#pragma once

#include <vector>

#include "detect/panel.h"

namespace qc {

// Grows every shaped panel's shape by the cells over its rectangle that no other panel of the page
// shows. Another panel shows a point when the point lies inside its rectangle and, when it has a
// shape, its shape covers the point by more than half. A cell is judged at its centre, moved into
// the rectangle for the ring of cells just outside it, and always against the shapes the panels
// came with, so the result does not depend on their order. The grid reaches one cell past the
// rectangle all round, so that the rectangle's own edges are not faded by the soft edge of the cut.
// A shape that comes to cover its whole rectangle is dropped (the panel is its rectangle, which
// shows the same pixels). Rectangles, flags, confidences and order are left alone.
void settle_panel_outlines(std::vector<Panel>& panels);

}  // namespace qc
