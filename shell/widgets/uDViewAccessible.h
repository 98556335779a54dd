// The grid as screen readers see it: a table of the shown rows and columns,
// with the column captions as headers and the cells' shown texts.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace rw {

class TDView;

// Makes Qt's accessibility ask for the grid's table interface; once is enough,
// further calls do nothing.
void InstallDViewAccessible();

// What assistive technology is told about (nothing while none listens): the
// rows or columns changed as a whole, the current row moved, the selection
// changed.
void NotifyDViewReset(TDView &AView);
void NotifyDViewCurrent(TDView &AView);
void NotifyDViewSelection(TDView &AView);

} // namespace rw
