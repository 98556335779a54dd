// SPDX-License-Identifier: GPL-3.0-or-later
// The grid as screen readers see it: a table of the shown rows and columns,
// with the column captions as headers and the cells' shown texts. The grid
// itself tells assistive technology what changed; this is what it asks.
#pragma once

namespace rw {

// Makes Qt's accessibility ask for the grid's table interface; the program
// calls it before it shows a grid. Once is enough, further calls do nothing.
void InstallDViewAccessible();

} // namespace rw
