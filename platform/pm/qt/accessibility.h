// The accessible side of the windows that draw their own content, for assistive technology
// through Qt's accessibility bridge (AT-SPI on Linux): the client window read as a meter, and
// the parts that a procedure describes (each processor's band, the colour squares).
#pragma once

namespace pmqt {

// A widget property: true for a text that only describes another control (a unit after an entry
// field), left out of the accessibility tree.
inline constexpr char DESCRIPTION_ONLY_PROPERTY[] = "pmqt_descriptionOnly";

// Hands Qt the interfaces of the client and dialog widgets; after the application object exists.
void InstallAccessibility();

} // namespace pmqt
