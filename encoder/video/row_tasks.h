// How the picture passes split their macroblocks into tasks for the worker pool: whole rows,
// or equal parts of rows when there are few rows for the threads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "encoder/workers/worker_pool.h"

namespace tarvik {

struct RowTasks {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t parts = 1; // tasks per row

    int32_t Count() const { return rows * parts; }
    // The macroblocks of task t: row row, columns first..end - 1.
    void Range(int32_t t, int32_t& row, int32_t& first, int32_t& end) const {
        row = t / parts;
        const int32_t part = t % parts;
        first = part * columns / parts;
        end = (part + 1) * columns / parts;
    }
};

// About four tasks per thread keep the threads busy to the end of a pass whose rows cost
// unequal time; one thread takes whole rows.
inline RowTasks MakeRowTasks(int32_t columns, int32_t rows, const WorkerPool* pool) {
    constexpr int32_t kTasksPerThread = 4;
    RowTasks t;
    t.rows = rows;
    t.columns = columns;
    const int32_t threads = pool != nullptr ? pool->Threads() : 1;
    if (threads > 1 && rows > 0) {
        t.parts =
            std::clamp((kTasksPerThread * threads + rows - 1) / rows, 1, std::max(columns, 1));
    }
    return t;
}

} // namespace tarvik
