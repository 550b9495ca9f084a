#ifndef KORLIN_MODULE_ABI_H
#define KORLIN_MODULE_ABI_H

/* The small C interface between a Korlin4 module and a host of ours, for the formats that cannot speak their own
 * binary interface here (AAX: no AAX host runs on Linux and its SDK is not available). Each format's entry points
 * (named as the format names them) hand back a description and a way to create instances; every instance is driven
 * through KorlinInstance. korlin4-host also drives VST3 and VST2 instances through this table, filled on its side with
 * calls through the format's own interfaces. All strings are UTF-8 and NUL-terminated. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORLIN_ABI_VERSION 2
#define KORLIN_EXPORT __attribute__((visibility("default")))

/* What the plug-in tells the host; which events a format sends is part of the format. */
enum KorlinHostEvent
{
  kKorlinEventParamChanged = 1,   /* index, normalised value (VST3 perform edit, VST2 automate, AAX set value) */
  kKorlinEventBeginEdit = 2,      /* index */
  kKorlinEventEndEdit = 3,        /* index */
  kKorlinEventRestartComponent = 4, /* VST3: index holds kKorlinRestart* flags, value the new latency */
  kKorlinEventIOChanged = 5,      /* unused: VST2 speaks its own interface */
  kKorlinEventUpdateDisplay = 6,  /* unused: VST2 speaks its own interface */
  kKorlinEventLatencyChanged = 7  /* AAX: value the new latency */
};

enum KorlinRestartFlags
{
  kKorlinRestartLatency = 1,
  kKorlinRestartParamValues = 2
};

typedef struct KorlinHost
{
  void* context;
  const char* name; /* the host's product name */
  int32_t version;
  /* Any thread the change happened on, the audio thread included. May be null. */
  void (*notify)(void* context, int32_t event, int32_t index, double value);
} KorlinHost;

enum KorlinParamType
{
  kKorlinParamBool = 1,
  kKorlinParamInt = 2,
  kKorlinParamEnum = 3,
  kKorlinParamDouble = 4
};

enum KorlinParamFlags
{
  kKorlinParamCannotAutomate = 1,
  kKorlinParamStepped = 2,
  kKorlinParamMeta = 16,
  kKorlinParamHostBypass = 32 /* the format's bypass switch (VST3), not a parameter of the plug-in */
};

typedef struct KorlinParamInfo
{
  int32_t index;
  char id[16]; /* the format's parameter id */
  char name[64];
  char label[32];
  char group[64];
  int32_t type;
  int32_t flags;
  int32_t exponential; /* 1: min * (max / min)^normalised */
  int32_t numTexts;    /* display texts by value */
  double minValue;
  double maxValue;
  double defaultValue;
  double step;
} KorlinParamInfo;

/* The plug-in's configuration as the instance has it. */
typedef struct KorlinPluginInfo
{
  char pluginName[64];
  char productName[64];
  char mfrName[64];
  char apiName[8];       /* "VST3", "AAX" or "VST2" */
  char versionStr[32];   /* "v4.4.12" */
  int32_t version;       /* major in the upper 16 bits, minor and patch 8 bits each */
  int32_t uniqueID;      /* four-character code */
  int32_t mfrID;         /* four-character code */
  char channelIO[64];    /* e.g. "1-1 2-2" */
  int32_t hasEditor;
  int32_t editorWidth;
  int32_t editorHeight;
  int32_t minWidth;
  int32_t maxWidth;
  int32_t minHeight;
  int32_t maxHeight;
  int32_t hostResize;
  int32_t stateChunks;
  int32_t hostId;        /* the host the plug-in identified from KorlinHost.name: -1 none yet, 0 unknown */
  char hostDisplayName[64];
} KorlinPluginInfo;

typedef struct KorlinInstance KorlinInstance;
struct KorlinInstance
{
  int32_t abiVersion;
  void* impl;
  /* Frees the instance (for a VST2 effect's own instance: the effect too; hosts close the effect instead). */
  void (*destroy)(KorlinInstance* self);
  /* 1 on success. */
  int32_t (*getPluginInfo)(KorlinInstance* self, KorlinPluginInfo* info);
  /* Not real time: rate, largest block, connected channels; 1 on success, 0 when refused. */
  int32_t (*setup)(KorlinInstance* self, double sampleRate, int32_t maxBlockSize, int32_t numInputs,
                   int32_t numOutputs);
  /* Audio thread. */
  void (*process)(KorlinInstance* self, const float* const* inputs, int32_t numInputs, float* const* outputs,
                  int32_t numOutputs, int32_t numFrames);
  void (*setProcessFlags)(KorlinInstance* self, int32_t bypassed, int32_t offline);
  int32_t (*getLatency)(KorlinInstance* self);
  int32_t (*getParamCount)(KorlinInstance* self);
  /* 1 on success. */
  int32_t (*getParamInfo)(KorlinInstance* self, int32_t index, KorlinParamInfo* info);
  double (*getParam)(KorlinInstance* self, int32_t index); /* normalised */
  /* Automation: host thread. */
  void (*setParam)(KorlinInstance* self, int32_t index, double normalized);
  /* The display text of a normalised value, with the label when withLabel; returns its length, -1 on failure. */
  int32_t (*getParamDisplay)(KorlinInstance* self, int32_t index, double normalized, int32_t withLabel, char* text,
                             int32_t size);
  /* The state as bytes in *data (release with freeBuffer); 1 on success. */
  int32_t (*getState)(KorlinInstance* self, void** data, int32_t* size);
  void (*freeBuffer)(void* data);
  /* 1 when the state was read; a failed read changes nothing. */
  int32_t (*setState)(KorlinInstance* self, const void* data, int32_t size);
  int32_t (*getPresetCount)(KorlinInstance* self);
  int32_t (*getPresetName)(KorlinInstance* self, int32_t index, char* name, int32_t size);
  int32_t (*loadPreset)(KorlinInstance* self, int32_t index);
  /* The host's UI loop, about every 20 ms. */
  void (*idle)(KorlinInstance* self);
  /* Editor, on the host's UI thread. Writes one frame of the editor as a PNG, resized to width x height at scale
   * first where those are > 0; 1 on success. */
  int32_t (*renderEditor)(KorlinInstance* self, const char* pngPath, int32_t width, int32_t height, double scale);
  /* Opens the editor in an X11 window and runs it until the window is closed or seconds pass (0: no limit),
   * calling tick(context) about every 20 ms on this thread; 1 when a window could be opened. */
  int32_t (*runEditor)(KorlinInstance* self, double seconds, void (*tick)(void* context), void* context);
  /* Any thread: up to count readings of the plug-in's meters into values; returns how many were written. */
  int32_t (*getMeters)(KorlinInstance* self, double* values, int32_t count);
  /* UI thread: captures the plug-in's reference spectrum from an audio file, as its editor's capture does; the
   * result text goes to message (cut to size). 1 on success; a failure leaves the reference unchanged. */
  int32_t (*captureReference)(KorlinInstance* self, const char* audioPath, char* message, int32_t size);
  /* UI thread: loads a preset file of the plug-in's own kind as its preset bar does; 1 on success, and a file that
   * fails changes nothing and has the reason in message (cut to size; may be null). */
  int32_t (*loadPresetFile)(KorlinInstance* self, const char* path, char* message, int32_t size);
  /* As renderEditor, but once the editor is open, and before the frame is drawn, whileOpen(context) runs on this
   * thread: a host plays audio through the instance there (calling idle as it goes), so that the picture shows the
   * analyser's view of it. whileOpen may be null. */
  int32_t (*renderEditorAfter)(KorlinInstance* self, const char* pngPath, int32_t width, int32_t height,
                               double scale, void (*whileOpen)(void* context), void* context);
};

/* AAX module: ACFRegisterPlugin, ACFRegisterComponent, ACFGetClassFactory, ACFCanUnloadNow, ACFStartup,
 * ACFShutdown, ACFGetSDKVersion. One effect per channel-I/O configuration. */
typedef struct KorlinAAXEffect
{
  char effectID[64];
  char name[64];
  char mfrName[64];
  int32_t mfrID;
  int32_t productID;
  int32_t pluginID; /* per channel-I/O configuration */
  int32_t numInputs;
  int32_t numOutputs;
} KorlinAAXEffect;

typedef struct KorlinAAXDescription
{
  int32_t abiVersion;
  int32_t numEffects;
  const KorlinAAXEffect* effects;
} KorlinAAXDescription;

/* VST2 module: VSTPluginMain and main return a VST 2.4 effect record (platform/formats/vst2/VST2Lite.h). A host of
 * ours reaches an effect's KorlinInstance, for what the VST2 interface has no call for (editor pictures, meters,
 * reference capture), through effVendorSpecific with index KORLIN_VST2_VENDOR_INSTANCE and value
 * KORLIN_ABI_VERSION: the answer is the KorlinInstance*, or 0. The effect owns it: effClose frees both. */
#define KORLIN_VST2_VENDOR_INSTANCE 0x4B726C34 /* 'Krl4' */

typedef int32_t (*KorlinACFRegisterPluginFunc)(const KorlinAAXDescription** description);
typedef int32_t (*KorlinACFGetClassFactoryFunc)(int32_t effectIndex, const KorlinHost* host, KorlinInstance** instance);
typedef int32_t (*KorlinACFStartupFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
