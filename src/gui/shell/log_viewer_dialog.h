#pragma once

class DialogOverlay;
class QWidget;

// Opens the application log in a dialog above whatever is shown (over context's window, the
// dialog host when null) and returns at once. The returned layer is for tests; callers need not
// keep it.
DialogOverlay *openLogView(QWidget *context);
