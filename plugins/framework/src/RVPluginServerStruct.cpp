/*
 * Stores the server's handle and settings key in the record; the destructor is the default one.
 */
#include "RVFramework/RVPluginServerStruct.h"

RVPluginServerStruct::RVPluginServerStruct(const RVHandle& server, const std::wstring& key)
    : handle(server), settingsKey(key) {}

RVPluginServerStruct::~RVPluginServerStruct() = default;
