// What a study run reads from the site's pages. Pure functions over code page 936 text; any thread.
#pragma once

#include <string>
#include <string_view>

struct CCoursePage {
    bool hasProgress = false; // the page carries the "name=percent" field
    int progress = 0;         // the field's value, as a whole percentage
    bool hasPlayer = false;   // a "flashplay.aspx" link with a closing quote was found
    std::string playerPath;   // the link target, relative to the site root
    std::string title;        // the link text
};

CCoursePage ParseCoursePage(std::string_view loweredPage);

// The site's start page with its login form, as it comes back in place of any page once the
// sign-in is gone. Recognised in the case the site writes it and lower-cased.
bool IsSignInPage(std::string_view page);

// The leading decimal integer of `text` after trimming white space: optional sign, digits; stops
// at the first other character; no digits gives 0. Values beyond int are clamped.
int ParseLeadingInt(std::string_view text);
