// The texts the export shows, in our own words, under their string ids.
#pragma once

// Safe to call more than once.
void RegisterExportTexts();
