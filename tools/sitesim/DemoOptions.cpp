#include "tools/sitesim/SiteSim.h"

namespace sitesim {

Options DemoOptions() {
    Account demo;
    demo.userId = "demo";
    demo.password = "demo123";
    demo.name = "张晓明";
    // Mixed-case ids: clients that lower the course page send them back in lower case.
    demo.courses = {
        {"KJ2017001", "企业会计准则解读", 0, true},
        {"KJ2017002", "会计职业道德规范", 40, true},
        // Titles with characters that the pages write as references (&amp; and &#183;).
        {"KJ2017003", "小企业会计准则实务 & 案例", 100, true},
    };

    // A second account, for runs of several accounts one after another.
    Account second;
    second.userId = "demo2";
    second.password = "demo456";
    second.name = "李华";
    second.courses = {
        {"KJ2017004", "财务报表分析", 0, true},
        {"KJ2017005", "税收征管实务·增值税", 68, true},
    };

    Options options;
    options.accounts.push_back(std::move(demo));
    options.accounts.push_back(std::move(second));
    options.percentPerPass = 34;
    return options;
}

} // namespace sitesim
