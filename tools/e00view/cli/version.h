// What --version prints: e00view's version and the libraries it runs, each
// with its own version as the library reports it at run time, or what the
// build goes without.
#ifndef E00VIEW_CLI_VERSION_H
#define E00VIEW_CLI_VERSION_H

#include <string>

namespace e00view {

std::string VersionText(const char* version);

}  // namespace e00view

#endif
