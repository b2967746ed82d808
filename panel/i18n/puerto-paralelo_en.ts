<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="es">
<context>
    <name>botones::Form1</name>
    <message>
        <source>Activar Salidas</source>
        <translation>Enable Outputs</translation>
    </message>
    <message>
        <source>Bit %1</source>
        <translation>Bit %1</translation>
    </message>
    <message>
        <source>Pone a 1 la línea de datos %1 mientras está pulsado</source>
        <translation>Sets data line %1 high while pressed</translation>
    </message>
</context>
<context>
    <name>datos::Form1</name>
    <message>
        <source>Bus de Datos</source>
        <translation>Data Bus</translation>
    </message>
    <message>
        <source>Valor Actual</source>
        <translation>Current Value</translation>
    </message>
    <message>
        <source>Valor a Escribir</source>
        <translation>Value to Write</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Estado Del Bus De Datos</source>
        <translation>Data Bus State</translation>
    </message>
    <message>
        <source>Valor Actual del bus de datos, leído del puerto</source>
        <translation>Current value of the data bus, as read from the port</translation>
    </message>
    <message>
        <source>Un número entero de 0 a 255, que se escribe en el puerto cada 20 ms</source>
        <translation>A whole number from 0 to 255, written to the port every 20 ms</translation>
    </message>
    <message>
        <source>Informacion del Bus de Datos</source>
        <translation>Data Bus Information</translation>
    </message>
    <message>
        <source>Error al escribir En El Puerto</source>
        <translation>Error Writing to the Port</translation>
    </message>
    <message>
        <source>El Dato no es Valido</source>
        <translation>The Value Is Not Valid</translation>
    </message>
    <message>
        <source>En este bus se pueden usar lo bits 0,1,2,3,4,5,6,7</source>
        <translation>Bits 0,1,2,3,4,5,6,7 can be used on this bus</translation>
    </message>
    <message>
        <source>*Este bus puede ser configurado como Entrada o Salida</source>
        <translation>*This bus can be configured as Input or Output</translation>
    </message>
</context>
<context>
    <name>efecto::Form1</name>
    <message>
        <source>Velocidad</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Efecto</source>
        <translation>Effect</translation>
    </message>
    <message>
        <source>Pausa entre dos pasos, en por ciento de la más larga: 0 la más corta, 100 la más larga</source>
        <translation>Pause between two steps, in percent of the longest: 0 the shortest, 100 the longest</translation>
    </message>
    <message>
        <source>Escoger Secuencia</source>
        <translation>Choose Sequence</translation>
    </message>
    <message>
        <source>Rotar a la &amp;Derecha</source>
        <translation>Rotate &amp;Right</translation>
    </message>
    <message>
        <source>Rotar a la &amp;Izquierda</source>
        <translation>Rotate &amp;Left</translation>
    </message>
</context>
<context>
    <name>panel</name>
    <message>
        <source>Puerto Paralelo</source>
        <translation>Parallel Port</translation>
    </message>
    <message>
        <source>Control Del Puerto Paralelo: Botones</source>
        <translation>Parallel Port Control: Buttons</translation>
    </message>
    <message>
        <source>Programa</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>Control del puerto paraleo: Datos</source>
        <translation>Parallel port control: Data</translation>
    </message>
    <message>
        <source>Control del puerto paralelo: Efecto</source>
        <translation>Parallel port control: Effect</translation>
    </message>
    <message>
        <source>&amp;Programa</source>
        <translation>&amp;Program</translation>
    </message>
    <message>
        <source>Para otros proyectos </source>
        <translation>For other projects </translation>
    </message>
    <message>
        <source>No se puede usar el puerto paralelo.<byte value="xd"/>Compruebe que el puerto existe y que tiene permiso para usarlo, o pruebe el puerto simulado con INPOUT32_DEVICE=sim.</source>
        <translation>The parallel port cannot be used.<byte value="xd"/>Check that the port exists and that you may use it, or try the simulated port with INPOUT32_DEVICE=sim.</translation>
    </message>
    <message>
        <source>El programa ha encontrado un error y debe cerrarse.</source>
        <translation>The program has met an error and must close.</translation>
    </message>
    <message>
        <source>Detalle: </source>
        <translation>Detail: </translation>
    </message>
</context>
<context>
    <name>panel::Lamp</name>
    <message>
        <source>Luz del bit %1: encendida</source>
        <translation>Bit %1 light: on</translation>
    </message>
    <message>
        <source>Luz del bit %1: apagada</source>
        <translation>Bit %1 light: off</translation>
    </message>
</context>
<context>
    <name>panel::PanelWindow</name>
    <message>
        <source>&amp;Informacion</source>
        <translation>&amp;Information</translation>
    </message>
    <message>
        <source>&amp;Salir</source>
        <translation>&amp;Exit</translation>
    </message>
</context>
<context>
    <name>web</name>
    <message>
        <source>Paneles del puerto paralelo</source>
        <translation>Parallel port panels</translation>
    </message>
    <message>
        <source>Este panel ha terminado y ha dejado el puerto a 0.</source>
        <translation>This panel has ended and left the port at 0.</translation>
    </message>
    <message>
        <source>Ya hay %1 secuencias en marcha, las que el servidor admite: termine otra página de efecto y vuelva a escoger.</source>
        <translation>%1 sequences are running already, as many as the server allows: end another efecto page and choose again.</translation>
    </message>
    <message>
        <source>Ya hay %1 paneles abiertos, los que el servidor admite: cierre otro y vuelva a cargar esta página.</source>
        <translation>%1 panels are open already, as many as the server allows: close another and load this page again.</translation>
    </message>
</context>
</TS>
