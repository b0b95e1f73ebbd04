// The program's eight forms by name, in the order the program creates them; a form not made
// yet (or deleted already) is null.
#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "app/forms/form_about.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_log.h"
#include "app/forms/form_main.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "app/forms/form_task_list.h"

namespace programtest {

inline std::vector<std::pair<std::string, QWidget*>> programForms() {
    using namespace zolvane;
    return {{"FormMain", FormMain},
            {"FormMpeg", FormMpeg},
            {"FormMpegOption", FormMpegOption},
            {"FormSourceInfo", FormSourceInfo},
            {"FormAVI", FormAVI},
            {"FormAVIOption", FormAVIOption},
            {"FormAbout", FormAbout},
            {"FormLog", FormLog}};
}

// The form of that name, or null.
inline QWidget* programForm(const std::string& name) {
    for (const auto& [formName, form] : programForms())
        if (formName == name)
            return form;
    return nullptr;
}

} // namespace programtest
