// The movie toolbox's calls as the plug-in makes them. InitializeQTML loads the toolbox on
// first use and TerminateQTML unloads it at the last; in between each call goes to the
// toolbox's own by selector. Called while the toolbox is not loaded, a call answers
// kToolboxNotLoadedErr (or 0, null, nothing) and does nothing.
#pragma once

#include "platform/movietoolbox/movie_toolbox.h"

// The toolbox's file name, looked for beside the module that holds this glue.
inline constexpr const char kToolboxFileName[] = "libmovietoolbox.so";
// Overrides where the toolbox is loaded from.
inline constexpr const char kToolboxPathVariable[] = "QELBRIN_TOOLBOX";

// Counted per process under one lock. The first call loads the toolbox: the copy already in
// the process, else $QELBRIN_TOOLBOX when set, else the file beside this module. Answers
// noErr; kToolboxNotLoadedErr (-2093) when nothing loads; kToolboxEntryMissingErr (-2092),
// with the module unloaded again, when it lacks one of the three entries or a call.
OSErr InitializeQTML(int32_t flags);
// Undoes one InitializeQTML; the last one unloads the toolbox.
void TerminateQTML();

EnterMoviesFn EnterMovies;
ExitMoviesFn ExitMovies;
FSMakeFSSpecFn FSMakeFSSpec;
OpenMovieFileFn OpenMovieFile;
NewMovieFromFileFn NewMovieFromFile;
CloseMovieFileFn CloseMovieFile;
GetMovieBoxFn GetMovieBox;
GetMovieTimeScaleFn GetMovieTimeScale;
GetMovieDurationFn GetMovieDuration;
SetMovieActiveFn SetMovieActive;
NewGWorldFn NewGWorld;
GetGWorldPixMapFn GetGWorldPixMap;
LockPixelsFn LockPixels;
GetGWorldDeviceFn GetGWorldDevice;
SetMovieGWorldFn SetMovieGWorld;
SetMovieTimeValueFn SetMovieTimeValue;
MoviesTaskFn MoviesTask;
GetPixBaseAddrFn GetPixBaseAddr;
OpenDefaultComponentFn OpenDefaultComponent;
CloseComponentFn CloseComponent;
QTNewAtomContainerFn QTNewAtomContainer;
QTDisposeAtomContainerFn QTDisposeAtomContainer;
QTFindChildByIndexFn QTFindChildByIndex;
QTSetAtomDataFn QTSetAtomData;
QTLockContainerFn QTLockContainer;
QTGetAtomDataPtrFn QTGetAtomDataPtr;
QTUnlockContainerFn QTUnlockContainer;
QTInsertChildFn QTInsertChild;
DisposeGWorldFn DisposeGWorld;
DisposeMovieFn DisposeMovie;
// Answers -1 in *interestingTime while the toolbox is not loaded.
GetMovieNextInterestingTimeFn GetMovieNextInterestingTime;
PutMovieIntoTypedHandleFn PutMovieIntoTypedHandle;
NewHandleFn NewHandle;
DisposeHandleFn DisposeHandle;
GetHandleSizeFn GetHandleSize;
ParseSndHeaderFn ParseSndHeader;
MovieExportToHandleFn MovieExportToHandle;
MovieExportToFileFn MovieExportToFile;
MovieExportSetProgressProcFn MovieExportSetProgressProc;
MovieExportDoUserDialogFn MovieExportDoUserDialog;
MovieExportValidateFn MovieExportValidate;
MovieExportGetSettingsAsAtomContainerFn MovieExportGetSettingsAsAtomContainer;
MovieExportSetSettingsFromAtomContainerFn MovieExportSetSettingsFromAtomContainer;
