// The sink that hands the application logger's lines to the logging framework.
// Threads: InstallFrameworkLogSink before other threads log; the sink itself
// runs on any thread.
#pragma once

namespace lumotra {

// Makes the framework's root logger receive every line of Logger(), in
// UTF-8, so that every appender (ours or one a user names) writes UTF-8.
void InstallFrameworkLogSink();

}  // namespace lumotra
