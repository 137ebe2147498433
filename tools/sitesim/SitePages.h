// The pages of the simulated site, as the real ASP.NET site writes them: UTF-8 HTML with the
// markers the study engine looks for. Pure functions of their arguments.
#pragma once

#include "tools/sitesim/SiteSim.h"
#include "tools/sitesim/SiteState.h"

#include <string>
#include <vector>

namespace sitesim::detail {

// The start page with the login form; with an alert script after it when `alert` is not empty.
std::string StartPage(const std::string& viewState, const std::string& alert = {});
// The page a successful sign-in is redirected to.
std::string MemberPage(const std::string& name);
// The course-selection page: one link per listed course, or the "no courses" notice.
std::string SelectCoursePage(const std::vector<Course>& courses);
// A course page, its markers in the mixed case the site writes them in.
std::string CourseStudyPage(const Course& course);
// What the site shows for a course the account does not have.
std::string UnknownCoursePage();
std::string PlayerPage(const Course& course, const PlayerTokens& tokens);
// The MagicAjax script that answers a player postback.
std::string AjaxAnswer(const PostbackAnswer& answer);
// The body IIS sends with a redirect.
std::string ObjectMovedPage(const std::string& location);
std::string NotFoundPage();
// What the site shows when it fails with HTTP `status`.
std::string ErrorPage(int status);

} // namespace sitesim::detail
