#pragma once
#include <functional>

class QAccessibleEvent;

class TiXCustomTree;

// Makes the program's painted controls known to assistive tools: the picture
// buttons as buttons with a press action, the text links as links, and the
// upload list as a list whose rows carry the file name, the state line and
// the progress. Safe to call any number of times.
void InstallAccessibility();

// Tells assistive tools that the list's focused row is now index.
void AnnounceListFocus(TiXCustomTree* list, int index);

// Where announcements go: Qt's accessibility bridge, unless replaced (tests
// record them; Qt passes nothing on while no assistive tool listens).
using TAccessibilityUpdate = std::function<void(QAccessibleEvent*)>;
void SetAccessibilityUpdate(TAccessibilityUpdate update);
