// The banner shown while a run is in progress: three lines, yellow on blue.
#pragma once

namespace quorin {

// Step 2: clears the screen and shows the banner in rows 3 to 5.
void showBanner();
// Step 11: clears the screen in light grey on black.
void clearBanner();

}  // namespace quorin
