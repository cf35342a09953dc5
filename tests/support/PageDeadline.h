#pragma once

// How long a browser view may take to load and show its page. A new page took
// 33 s on a test machine at load 70; waits end as soon as the page is there.
constexpr int pageShownDeadlineMs = 120000;
