#pragma once

// What a module says about its plug-in before any instance exists. Defined by the plug-in.
struct ModuleDescription
{
  const char* pluginName;
  const char* mfrName;
  const char* versionStr; // "4.4.12"
  int version;            // 0x0004040C
  int uniqueID;           // four-character code
  int mfrID;              // four-character code
  const char* channelIOStr;
  int numParams;
  bool hasEditor;
  const char* vst3Category;
  const char* vst3SubCategories;
  const char* aaxEffectID;
  const char* url;
  const char* email;
};

const ModuleDescription& GetModuleDescription();
