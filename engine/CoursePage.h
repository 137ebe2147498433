// What a study run reads from a course page. Pure functions over text that the caller has
// already lower-cased (code page 936); any thread.
#pragma once

#include <string>
#include <string_view>

struct CCoursePage {
    bool hasProgress = false; // the page carries the "name=percent" field
    int progress = 0;         // the field's value, as a whole percentage
    bool hasPlayer = false;   // a "flashplay.aspx" link with a closing quote was found
    std::string playerPath;   // the link target, relative to the site root
    std::string title;        // the link text
    bool isLoginPage = false; // the site answered with its start page: the sign-in is gone
};

CCoursePage ParseCoursePage(std::string_view loweredPage);

// The leading decimal integer of `text` after trimming white space: optional sign, digits; stops
// at the first other character; no digits gives 0. Values beyond int are clamped.
int ParseLeadingInt(std::string_view text);
