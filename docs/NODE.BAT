@ECHO OFF
REM NODE.BAT - sample batch file for a featured door on node 1, with
REM Quillmark giving the caller back the minutes spent in the door.
REM Have the BBS run this file in place of the door itself, and change
REM the drives, directories and FEATURED.EXE to suit your system.
REM QUILMARK.COM is in C:\SLBBS, which is on the PATH.
REM
REM The node's own directory: Quillmark keeps the start time of node 1
REM there, in QUIL1.DAT, and finds CONFIG.SL2 there or through SLBBS.
REM Quillmark adds a line for each BEGIN and END to the log QUILLOG
REM names; this batch file adds its own lines for trouble to the same
REM file. One log per node, named from the node number (QUIL2.LOG for
REM node 2): a log that only Quillmark writes may be shared by the
REM nodes where SHARE runs, never one that ECHO writes to.
SET SLBBS=C:\SLBBS
SET QUILLOG=C:\SLBBS\QUIL1.LOG
C:
CD \SLBBS\NODE1
QUILMARK BEGIN
IF ERRORLEVEL 1 GOTO NOSTART

CD \DOORS\FEATURED
FEATURED.EXE
REM The door may have changed drive and directory: come back to the
REM node's directory, where BEGIN wrote QUIL1.DAT.
C:
CD \SLBBS\NODE1
QUILMARK END
IF ERRORLEVEL 11 GOTO RUNERROR
IF ERRORLEVEL 10 GOTO OLDDOS
IF ERRORLEVEL 9 GOTO OLDCPU
IF ERRORLEVEL 8 GOTO NOMEMORY
IF ERRORLEVEL 3 GOTO RUNERROR
IF ERRORLEVEL 2 GOTO USERFILE
IF ERRORLEVEL 1 GOTO CONFIG
GOTO DONE

:NOSTART
REM BEGIN could not record the start time (its exit code is the
REM number of a runtime error, or 1, 8, 9 or 10): the caller plays the
REM door without getting the time back, and END is not run.
ECHO Node 1: QUILMARK BEGIN failed, no time given back >> %QUILLOG%
CD \DOORS\FEATURED
FEATURED.EXE
GOTO DONE

:RUNERROR
ECHO Node 1: QUILMARK END stopped with a runtime error >> %QUILLOG%
GOTO DONE

:OLDDOS
ECHO Node 1: QUILMARK needs DOS 3.1 or later >> %QUILLOG%
GOTO DONE

:OLDCPU
ECHO Node 1: QUILMARK needs a 386 or later >> %QUILLOG%
GOTO DONE

:NOMEMORY
ECHO Node 1: not enough memory to run QUILMARK >> %QUILLOG%
GOTO DONE

:USERFILE
ECHO Node 1: USER.SL2 or ALIAS.SL2 read or write failed >> %QUILLOG%
GOTO DONE

:CONFIG
ECHO Node 1: CONFIG.SL2 unusable, run the CONFIG program >> %QUILLOG%
GOTO DONE

:DONE
SET QUILLOG=
C:
CD \SLBBS\NODE1
