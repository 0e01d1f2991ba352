// The registry, kept in settings files: HKEY_CURRENT_USER, HKEY_CLASSES_ROOT
// and HKEY_USERS in $XDG_CONFIG_HOME/Kelvrin/Tessark/registry, and
// HKEY_LOCAL_MACHINE, read-only, in the first Kelvrin/Tessark/registry of
// $XDG_CONFIG_DIRS. Every call reads the file anew; every change rewrites it
// under a lock, so separate processes keep each other's values.
//
// Names, key paths and texts on this interface are Windows-1252, as the ANSI
// registry functions take them; the file holds UTF-8.
#pragma once

#include "platform/win/Types.h"

#include <string>
#include <string_view>
#include <vector>

// The predefined roots, with their Windows values.
enum HKEY : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Result codes, as the registry functions return them.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;

// ERROR_SUCCESS when the key exists. An empty sub-key is the root itself.
LONG RegistryOpenKey(HKEY root, std::string_view subKey);
// Creates the key and the keys above it when missing.
LONG RegistryCreateKey(HKEY root, std::string_view subKey);
// The type and bytes of a value (empty name: the default value). Texts come
// as Windows-1252 bytes with their terminator, as the ANSI functions give them.
LONG RegistryQueryValue(HKEY root, std::string_view subKey, std::string_view valueName, DWORD& type,
                        std::vector<BYTE>& data);
// A text value up to its terminator; empty when missing or not of REG_SZ.
std::string RegistryQueryText(HKEY root, std::string_view subKey, std::string_view valueName);
// Stores a value in an existing key; texts are given as Windows-1252 bytes.
LONG RegistrySetValue(HKEY root, std::string_view subKey, std::string_view valueName, DWORD type, const void* data,
                      std::size_t size);
// The names of the keys directly below a key.
LONG RegistryEnumSubKeys(HKEY root, std::string_view subKey, std::vector<std::string>& names);
