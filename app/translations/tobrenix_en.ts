<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="hu_HU">
<context>
    <name>TFilterDialog</name>
    <message>
        <source>Képek száma:</source>
        <translation>Frames:</translation>
    </message>
    <message>
        <source>Időtartam (mp, a file saját tempója):</source>
        <translation>Duration (s, the file&apos;s own pace):</translation>
    </message>
    <message>
        <source>Szélesség:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Magasság:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>Fileméret (kB):</source>
        <translation>File size (kB):</translation>
    </message>
    <message>
        <source>Szűrő</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>legalább</source>
        <translation>at least</translation>
    </message>
    <message>
        <source>legfeljebb</source>
        <translation>at most</translation>
    </message>
    <message>
        <source>Rendben</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Mégse</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Mezők törlése</source>
        <translation>Clear the fields</translation>
    </message>
</context>
<context>
    <name>tbx::Startup</name>
    <message>
        <source>GIF-képek gyűjteményeinek válogatása.</source>
        <translation>Sorts collections of GIF pictures.</translation>
    </message>
    <message>
        <source>könyvtár</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>A forrás könyvtár, amely kiválasztva jelenik meg; egy GIF file esetén a file könyvtára, a file keresve, kiválasztva és megjelenítve.</source>
        <translation>The source folder, shown selected; for a GIF file its folder, with the file searched, selected and shown.</translation>
    </message>
    <message>
        <source>A beállítások ebből az INI fileból olvasódnak és ide íródnak (a TOBRENIX_SETTINGS környezeti változó helyett).</source>
        <translation>The settings are read from and written to this INI file (instead of the TOBRENIX_SETTINGS environment variable).</translation>
    </message>
    <message>
        <source>file</source>
        <translation>file</translation>
    </message>
    <message>
        <source>Legfeljebb egy könyvtár adható meg.</source>
        <translation>At most one folder can be given.</translation>
    </message>
    <message>
        <source>Nincs ilyen könyvtár:
</source>
        <translation>No such folder:
</translation>
    </message>
    <message>
        <source>A könyvtár nem választható ki:
</source>
        <translation>The folder cannot be chosen:
</translation>
    </message>
    <message>
        <source>Index nélkül: minden file beolvasásra kerül, és semmi sem kerül az indexbe.</source>
        <translation>Without the index: every file is read, and nothing is kept in it.</translation>
    </message>
<message>
        <source>Billentyűk (a file listában és a nézetben):</source>
        <translation>Keys (in the file list and the viewing area):</translation>
    </message>
<message>
        <source>A keresés nem találta ezt a filet:
</source>
        <translation>The search did not find this file:
</translation>
    </message>
</context>
<context>
    <name>tbx::TFolderTree</name>
    <message>
        <source>Számítógép</source>
        <translation>Computer</translation>
    </message>
</context>
<context>
    <name>tbx::TForm1</name>
    <message>
        <source>Célhely beállítása a Cél könyvtárra</source>
        <translation>Set target slot to the target folder</translation>
    </message>
    <message>
        <source>Másolás célhelyre</source>
        <translation>Copy to target slot</translation>
    </message>
    <message>
        <source>&amp;%1. célhely: %2</source>
        <translation>Slot &amp;%1: %2</translation>
    </message>
    <message>
        <source>(üres)</source>
        <translation>(empty)</translation>
    </message>
    <message>
        <source>Utolsó másolás visszavonása</source>
        <translation>Undo the last copy</translation>
    </message>
    <message>
        <source>Ami már megvan a célban, kimarad</source>
        <translation>Skip files the target already holds</translation>
    </message>
    <message>
        <source>Szóköz után a következő file</source>
        <translation>Next file after Space</translation>
    </message>
    <message>
        <source>%1. célhely: %2</source>
        <translation>Slot %1: %2</translation>
    </message>
    <message>
        <source>%1. célhely → %2
%3</source>
        <translation>Slot %1 → %2
%3</translation>
    </message>
    <message>
        <source>%1. célhely → %2
Már megvan: %3</source>
        <translation>Slot %1 → %2
Already there: %3</translation>
    </message>
    <message>
        <source>Nincs mit visszavonni.</source>
        <translation>Nothing to undo.</translation>
    </message>
    <message numerus="yes">
        <source>Visszavonva, %n másolat törölve:
%1</source>
        <translation>
            <numerusform>Undone, %n copy removed:
%1</numerusform>
            <numerusform>Undone, %n copies removed:
%1</numerusform>
        </translation>
    </message>
    <message>
        <source>A(z) %1. célhelyhez nincs könyvtár beállítva (Ctrl+%1) !</source>
        <translation>No folder is set for slot %1 (Ctrl+%1)!</translation>
    </message>
    <message>
        <source>A(z) %1. célhely könyvtára nincs meg:
%2</source>
        <translation>The folder of slot %1 is gone:
%2</translation>
    </message>
    <message numerus="yes">
        <source>Visszavonva, %n másolat törölve (%1).</source>
        <translation>
            <numerusform>Undone, %n copy removed (%1).</numerusform>
            <numerusform>Undone, %n copies removed (%1).</numerusform>
        </translation>
    </message>
    <message>
        <source>Már nincs meg:</source>
        <translation>Gone already:</translation>
    </message>
    <message>
        <source>Nem törölhető:</source>
        <translation>Cannot be removed:</translation>
    </message>
    <message>
        <source>Tobrenix - A Tobrenix fejlesztői, 2026. december - https://tobrenix.example</source>
        <translation>Tobrenix - The Tobrenix developers, December 2026 - https://tobrenix.example</translation>
    </message>
    <message>
        <source> Szóköz -&gt; Hozzáadás a válogatott listához </source>
        <translation> Space -&gt; Add to the selection </translation>
    </message>
    <message>
        <source> Del -&gt; Törlés a listából </source>
        <translation> Del -&gt; Remove from the list </translation>
    </message>
    <message>
        <source>Nincs kimeneti könyvtár kiválasztva !</source>
        <translation>No target folder selected!</translation>
    </message>
    <message>
        <source>Nem lehet átmásolni a %1 filet</source>
        <translation>Cannot copy the file %1</translation>
    </message>
    <message>
        <source>Nem lehet átmásolni a %1 filet. %2</source>
        <translation>Cannot copy the file %1. %2</translation>
    </message>
    <message>
        <source>A kimeneti könyvtárat törölték a másolás közben !</source>
        <translation>The target folder was removed during the copy!</translation>
    </message>
    <message>
        <source>Forrás könyvtár</source>
        <translation>Source folder</translation>
    </message>
    <message>
        <source>Cél könyvtár</source>
        <translation>Target folder</translation>
    </message>
    <message>
        <source>Keres</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Háttérszín</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Start<byte value="xd"/>
másolás</source>
        <translation>Start<byte value="xd"/>
copying</translation>
    </message>
    <message>
        <source>Alkönyvtárakban is</source>
        <translation>Subfolders too</translation>
    </message>
    <message>
        <source>Szélesség:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Magasság:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>Képek:</source>
        <translation>Frames:</translation>
    </message>
    <message>
        <source>Méret:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Összes</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Animált</source>
        <translation>Animated</translation>
    </message>
    <message>
        <source>Válogatott</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source> Egész biztosan kilépsz ? </source>
        <translation> Do you really want to quit? </translation>
    </message>
    <message>
        <source>Biztosan törlöd a kijelölt filet ?</source>
        <translation>Remove the selected file from the list?</translation>
    </message>
    <message>
        <source>A file már szerepel a listában !</source>
        <translation>The file is in the list already!</translation>
    </message>
    <message>
        <source>Másolás kész !</source>
        <translation>Copying done!</translation>
    </message>
    <message>
        <source>A keresés megszakítva !</source>
        <translation>Search stopped!</translation>
    </message>
    <message>
        <source>Szűrő...</source>
        <translation>Filter...</translation>
    </message>
    <message>
        <source>Szűrő törlése</source>
        <translation>Clear the filter</translation>
    </message>
    <message>
        <source>Rendezés</source>
        <translation>Order</translation>
    </message>
    <message>
        <source>A keresés sorrendjében</source>
        <translation>In the order of the search</translation>
    </message>
    <message>
        <source>Képek száma szerint</source>
        <translation>By frames</translation>
    </message>
    <message>
        <source>Időtartam szerint (a file saját tempója)</source>
        <translation>By duration (the file&apos;s own pace)</translation>
    </message>
    <message>
        <source>Fileméret szerint</source>
        <translation>By file size</translation>
    </message>
    <message>
        <source>Szélesség x magasság szerint</source>
        <translation>By width x height</translation>
    </message>
    <message>
        <source>Növekvő</source>
        <translation>Ascending</translation>
    </message>
    <message>
        <source>Csökkenő</source>
        <translation>Descending</translation>
    </message>
    <message>
        <source>Azonos képek kivétele a válogatásból</source>
        <translation>Remove the same pictures from the selection</translation>
    </message>
    <message>
        <source>képek %1</source>
        <translation>frames %1</translation>
    </message>
    <message>
        <source>%1 mp</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>szélesség %1</source>
        <translation>width %1</translation>
    </message>
    <message>
        <source>magasság %1</source>
        <translation>height %1</translation>
    </message>
    <message>
        <source>%1 kB</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>Szűrő: %1</source>
        <translation>Filter: %1</translation>
    </message>
    <message>
        <source>Rendezés: %1, %2</source>
        <translation>Order: %1, %2</translation>
    </message>
    <message>
        <source>Azonos képek keresése: %1 / %2</source>
        <translation>Looking for the same pictures: %1 / %2</translation>
    </message>
    <message>
        <source>Az azonos képek keresése megszakítva !</source>
        <translation>The search for the same pictures was stopped!</translation>
    </message>
    <message>
        <source>%1  (ugyanaz, mint: %2)</source>
        <translation>%1  (the same as: %2)</translation>
    </message>
    <message>
        <source>A válogatásban nincs olyan file, amely ugyanazt mutatja, mint egy korábbi.</source>
        <translation>No file in the selection shows the same as one before it.</translation>
    </message>
    <message numerus="yes">
        <source>%n file kivéve a válogatásból, mert ugyanazt mutatja, mint egy korábbi:</source>
        <translation>
            <numerusform>%n file removed from the selection because it shows the same as one before it:</numerusform>
            <numerusform>%n files removed from the selection because they show the same as one before them:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file nem olvasható, ezek a válogatásban maradnak.</source>
        <translation>
            <numerusform>%n file could not be read; it stays in the selection.</numerusform>
            <numerusform>%n files could not be read; they stay in the selection.</numerusform>
        </translation>
    </message>
    <message>
        <source>Index törlése</source>
        <translation>Clear the index</translation>
    </message>
    <message>
        <source>Az index kiürítve.</source>
        <translation>The index has been emptied.</translation>
    </message>
    <message>
        <source>Az index nem használható: %1; minden file beolvasásra kerül</source>
        <translation>Index unavailable: %1; reading every file</translation>
    </message>
    <message>
        <source>egy másik program zárolja</source>
        <translation>locked by another program</translation>
    </message>
    <message>
        <source>a mappája nem írható</source>
        <translation>its folder cannot be written</translation>
    </message>
    <message>
        <source>megtelt a lemez</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>a Tobrenix egy újabb változata készítette</source>
        <translation>made by a newer version of Tobrenix</translation>
    </message>
    <message>
        <source>sérült</source>
        <translation>damaged</translation>
    </message>
    <message>
        <source>sérült volt, ezért félre lett téve, és új indult</source>
        <translation>it was damaged, so it was set aside and a new one begun</translation>
    </message>
    <message>
        <source>Megmaradt, mert a másolás óta megváltozott:</source>
        <translation>Kept, as it has changed since it was copied:</translation>
    </message>
    <message>
        <source>Megmaradt, mert a helyén már egy másik file van:</source>
        <translation>Kept, as another file has taken its place:</translation>
    </message>
    <message>
        <source>%1. célhely: %2
Ebbe a könyvtárba nem lehet filet írni: %3</source>
        <translation>Slot %1: %2
No file can be written into this folder: %3</translation>
    </message>
    <message>
        <source>A másolás megszakítva, %1 nem másolódott át !</source>
        <translation>Copying stopped: %1 was not copied!</translation>
    </message>
    <message>
        <source>A napló (%1) nem sorolja fel ezeket a másolatokat:</source>
        <translation>The log %1 does not list these copies:</translation>
    </message>
    <message>
        <source>Összevetés a célban lévő filekkal: %1 / %2 file, %3 MB beolvasva (Esc: megszakítás)</source>
        <translation>Comparing with the files in the target: %1 / %2 files, %3 MB read (Esc: cancel)</translation>
    </message>
    <message numerus="yes">
        <source>%n file nem nyitható meg, ezek kimaradtak az animált képek számlálásából:</source>
        <translation>
            <numerusform>%n file could not be opened; it was left out of the count of animated pictures:</numerusform>
            <numerusform>%n files could not be opened; they were left out of the count of animated pictures:</numerusform>
        </translation>
    </message>
    <message>
        <source>A beállítások nem menthetők ide:
%1</source>
        <translation>The settings cannot be saved to:
%1</translation>
    </message>
<message>
        <source>Név szerint (a2 a10 előtt)</source>
        <translation>By name (a2 before a10)</translation>
    </message>
<message>
        <source>Módosítás ideje szerint</source>
        <translation>By modification time</translation>
    </message>
<message>
        <source>Lista ürítése</source>
        <translation>Clear the list</translation>
    </message>
<message>
        <source>Biztosan üríted a(z) %1 listát ?</source>
        <translation>Empty the list %1?</translation>
    </message>
<message>
        <source>Nincs kiválasztott file.</source>
        <translation>No file is selected.</translation>
    </message>
<message>
        <source>Szóköz: a válogatáshoz az Összes vagy az Animált listából lehet hozzáadni.</source>
        <translation>Space: files are added to the selection from All or Animated.</translation>
    </message>
<message>
        <source>Del: csak a Válogatott listából lehet törölni.</source>
        <translation>Del: files are removed from the Selected list only.</translation>
    </message>
<message>
        <source>Hozzáadás a válogatott listához</source>
        <translation>Add to the selection</translation>
    </message>
<message>
        <source>Törlés a listából</source>
        <translation>Remove from the list</translation>
    </message>
<message>
        <source>Szóköz</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Áthelyezés másolás helyett</source>
        <translation>Move instead of copying</translation>
    </message>
    <message>
        <source>A file kukába dobása</source>
        <translation>Move the file to the trash</translation>
    </message>
    <message numerus="yes">
        <source>Visszavonva, %n file visszahelyezve innen:
%1</source>
        <translation>
            <numerusform>Undone, %n file moved back from:
%1</numerusform>
            <numerusform>Undone, %n files moved back from:
%1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Visszavonva, %n file visszakerült a kukából.</source>
        <translation>
            <numerusform>Undone, %n file back from the trash.</numerusform>
            <numerusform>Undone, %n files back from the trash.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1. célhely → %2
%3 (áthelyezve)</source>
        <translation>Slot %1 → %2
%3 (moved)</translation>
    </message>
    <message>
        <source>A kukába került:
%1</source>
        <translation>Moved to the trash:
%1</translation>
    </message>
    <message>
        <source>Nincs kijelölt file.</source>
        <translation>No file is selected.</translation>
    </message>
    <message numerus="yes">
        <source>Visszavonva, %n file visszahelyezve (%1).</source>
        <translation>
            <numerusform>Undone, %n file moved back (%1).</numerusform>
            <numerusform>Undone, %n files moved back (%1).</numerusform>
        </translation>
    </message>
    <message>
        <source>Nem került vissza, mert az áthelyezés óta megváltozott:</source>
        <translation>Not moved back, changed since it was moved:</translation>
    </message>
    <message>
        <source>Nem került vissza, mert a helyén már egy másik file van:</source>
        <translation>Not moved back, another file has taken its place:</translation>
    </message>
    <message>
        <source>Nem helyezhető vissza:</source>
        <translation>Cannot be moved back:</translation>
    </message>
    <message>
        <source>Ezentúl a másolás és a célhelyek áthelyezik a fileokat: az eredeti helyükről eltűnnek. Bekapcsolod ?</source>
        <translation>From now on copying and the slots move the files: they leave their original place. Switch it on?</translation>
    </message>
    <message>
        <source>Biztosan a kukába dobod a kijelölt filet ?
%1</source>
        <translation>Move the selected file to the trash?
%1</translation>
    </message>
    <message>
        <source>A file nem dobható a kukába:
%1
%2</source>
        <translation>The file cannot be moved to the trash:
%1
%2</translation>
    </message>
    <message>
        <source>A forrás megmaradt a másolat mellett (egy megszakadt áthelyezés után):</source>
        <translation>The source was left beside its copy (after an interrupted move):</translation>
    </message>
    <message>
        <source>Áthelyezés kész !</source>
        <translation>Moving done!</translation>
    </message>
    <message>
        <source>Nem lehet áthelyezni a %1 filet</source>
        <translation>Cannot move the file %1</translation>
    </message>
    <message>
        <source>Nem lehet áthelyezni a %1 filet. %2</source>
        <translation>Cannot move the file %1. %2</translation>
    </message>
</context>
<context>
    <name>tbx::TPlaybackControls</name>
    <message>
        <source>Szünet / folytatás</source>
        <translation>Pause / resume</translation>
    </message>
    <message>
        <source>Következő kép</source>
        <translation>Next frame</translation>
    </message>
    <message>
        <source>Előző kép</source>
        <translation>Previous frame</translation>
    </message>
    <message>
        <source>Gyorsabban</source>
        <translation>Faster</translation>
    </message>
    <message>
        <source>Lassabban</source>
        <translation>Slower</translation>
    </message>
    <message>
        <source>Eredeti sebesség</source>
        <translation>Normal speed</translation>
    </message>
    <message>
        <source>Igazítás a területhez / eredeti méret</source>
        <translation>Fit to the area / natural size</translation>
    </message>
    <message>
        <source>Nagyítás</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Kicsinyítés</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Eredeti méret</source>
        <translation>Natural size</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1 / %2 mp</source>
        <translation>%1 / %2 s</translation>
    </message>
    <message>
        <source>%1×</source>
        <translation>%1×</translation>
    </message>
    <message>
        <source>szünet</source>
        <translation>paused</translation>
    </message>
    <message>
        <source>Egy kör: %1 mp</source>
        <translation>One pass: %1 s</translation>
    </message>
    <message>
        <source>Ismétlés: végtelen</source>
        <translation>Repeats: forever</translation>
    </message>
    <message numerus="yes">
        <source>Ismétlés: %n kör</source>
        <translation>
            <numerusform>Repeats: %n pass</numerusform>
            <numerusform>Repeats: %n passes</numerusform>
        </translation>
    </message>
    <message>
        <source>Képek: %1</source>
        <translation>Frames: %1</translation>
    </message>
    <message>
        <source>Késleltetés: %1 – %2 ms</source>
        <translation>Delays: %1 – %2 ms</translation>
    </message>
    <message>
        <source>Képkocka/mp: %1</source>
        <translation>Frames/s: %1</translation>
    </message>
    <message>
        <source>Átlátszóság: %1</source>
        <translation>Transparency: %1</translation>
    </message>
    <message>
        <source>Váltottsoros: %1</source>
        <translation>Interlaced: %1</translation>
    </message>
    <message>
        <source>van</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>nincs</source>
        <translation>no</translation>
    </message>
    <message>
        <source>,</source>
        <comment>decimal separator</comment>
        <translation>.</translation>
    </message>
<message>
        <source>A file saját tempója</source>
        <translation>The file&apos;s own pace</translation>
    </message>
<message>
        <source>A file saját tempója: egy kör %1 mp, késleltetés %2 – %3 ms</source>
        <translation>The file&apos;s own pace: one pass %1 s, delays %2 – %3 ms</translation>
    </message>
<message>
        <source>A kép nem animált: nincs mit megállítani vagy léptetni.</source>
        <translation>The picture is not animated: nothing to pause or step.</translation>
    </message>
<message>
        <source>Nincs kép a nézetben.</source>
        <translation>No picture on show.</translation>
    </message>
<message>
        <source>Ez a legnagyobb sebesség (%1×).</source>
        <translation>This is the fastest speed (%1×).</translation>
    </message>
<message>
        <source>Ez a legkisebb sebesség (%1×).</source>
        <translation>This is the slowest speed (%1×).</translation>
    </message>
<message>
        <source>Ennél jobban nem nagyítható.</source>
        <translation>It cannot be zoomed in further.</translation>
    </message>
<message>
        <source>Ennél jobban nem kicsinyíthető.</source>
        <translation>It cannot be zoomed out further.</translation>
    </message>
</context>
<context>
    <name>tbx::TQtDialogService</name>
    <message>
        <source>Megerősítés</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>&amp;Igen</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;Nem</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>
